#pragma once
// Peers of the SMTP client's tests, each a child process on loopback: a
// scripted peer that records every line the client sends, and aiosmtpd.

#include "mail/SmtpProt.h"
#include "tests/support/ChildProcess.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A fresh folder under /tmp, removed with everything in it.
class TScratchFolder {
public:
    TScratchFolder();
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

// Plays a script (see smtp_peer.py) on one connection.
class TScriptedPeer {
public:
    explicit TScriptedPeer(const std::string& Script);
    const std::string& Port() const { return FPort; }
    // Pumps the loop until the script has ended.
    bool WaitDone(int TimeoutMs = 15000);
    // The log's records: "L <line>", "N <line>", "E <seconds>", "T", "D".
    std::vector<std::string> Records() const;
    // The lines the client sent, without their line ends.
    std::vector<std::string> Lines() const;
    bool ClientClosed() const;

private:
    TScratchFolder FFolder;
    std::unique_ptr<TChildProcess> FChild;
    std::string FPort;
};

// aiosmtpd with one account for AUTH, on Port.
class TSmtpServer {
public:
    TSmtpServer(const std::string& User, const std::string& Password, int Port = 25);
    // Message N (from 1) as received, and its envelope lines.
    std::string Message(int N) const;
    std::vector<std::string> Envelope(int N) const;
    std::vector<std::string> Logins() const;

private:
    TScratchFolder FFolder;
    std::unique_ptr<TChildProcess> FChild;
};

// Every event of a client, in order.
struct TClientLog {
    explicit TClientLog(TCustomSmtpClient& Client);
    std::vector<std::pair<TSmtpRequest, std::uint16_t>> Done;
    std::vector<std::string> Commands;
    std::vector<std::string> Responses;
    std::vector<std::string> Display;
    int SessionsConnected = 0;
    int SessionsClosed = 0;
};

using TLines = std::vector<std::string>;

// Lines of Text cut at LF.
std::vector<std::string> SplitLines(const std::string& Text);
// The CPU time this process has used, in seconds.
double ProcessCpuSeconds();

// Steps of a peer script (see smtp_peer.py), joined by Script.
namespace PeerStep {
std::string Say(const std::string& Text);
std::string Raw(const std::string& Text);
std::string Long(int Length, const std::string& Prefix, const std::string& End);
std::string Read(int Count = 1);
std::string Data();
std::string Sleep(double Seconds);
std::string Close();
std::string Eof(double Seconds);
} // namespace PeerStep
std::string Script(std::initializer_list<std::string> Steps);
