/*
 * Runs the Python mail peers as child processes and gives the tests what those peers recorded. A
 * constructor starts the child with its output in a scratch folder and pumps until the child
 * reports its port; the accessors then read the recorded files afresh on each call. The PeerStep
 * functions and Script() build the text of a Python list, which the scripted peer receives as one
 * argument. A test should wait for the peer to finish before it relies on a complete log.
 */
#include "tests/mail/SmtpPeers.h"
#include "tests/support/Pump.h"

#include <sys/resource.h>

#include <filesystem>
#include <stdexcept>

namespace {

const std::string Python = "/usr/bin/python3";

std::string PeerScript(const std::string& Name)
{
    return std::string(LANTANA_SOURCE_DIR) + "/tests/mail/" + Name;
}

// Pumps until the child has said "READY <port>"; returns the port.
std::string AwaitReady(TChildProcess& Child, const std::string& StdoutFile)
{
    std::string port;
    bool ready = PumpUntil(
        [&] {
            std::string out = ReadWholeFile(StdoutFile);
            std::size_t at = out.find("READY ");
            std::size_t end = out.find('\n', at);
            // The line break is required so that a half-written port number is not taken. If the
            // child has already ended, the wait stops with an empty port, which raises the error
            // below. For "READY 2525\n" the break is at 10, so four characters are taken from
            // position 6.
            if (at == std::string::npos || end == std::string::npos)
                return !Child.Running();
            port = out.substr(at + 6, end - at - 6);
            return true;
        },
        30000);
    if (!ready || port.empty())
        throw std::runtime_error("peer did not start: " + StdoutFile);
    return port;
}

} // namespace

TScratchFolder::TScratchFolder()
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/smtp-test-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TScratchFolder::~TScratchFolder()
{
    // The error_code form does not throw on file system errors, which matters because an exception
    // leaving a destructor would end the process.
    std::error_code error;
    std::filesystem::remove_all(FPath, error);
}

TScriptedPeer::TScriptedPeer(const std::string& Script)
{
    std::string out = FFolder.Path() + "/stdout";
    // Port 0 is passed here, and the port actually in use is read back from the READY line.
    FChild = std::make_unique<TChildProcess>(
        std::vector<std::string>{Python, PeerScript("smtp_peer.py"), "0", FFolder.Path() + "/log", Script}, out);
    FPort = AwaitReady(*FChild, out);
}

bool TScriptedPeer::WaitDone(int TimeoutMs)
{
    return FChild->WaitExit(TimeoutMs);
}

std::vector<std::string> TScriptedPeer::Records() const
{
    return SplitLines(ReadWholeFile(FFolder.Path() + "/log"));
}

std::vector<std::string> TScriptedPeer::Lines() const
{
    std::vector<std::string> lines;
    // A record is a kind letter, one separator and the text, so "L DATA" gives "DATA". A record of
    // just two characters gives an empty line, which the message tests need to see.
    for (const std::string& record : Records())
        if (record.size() >= 2 && (record[0] == 'L' || record[0] == 'N'))
            lines.push_back(record.substr(2));
    return lines;
}

bool TScriptedPeer::ClientClosed() const
{
    for (const std::string& record : Records())
        if (!record.empty() && record[0] == 'E')
            return true;
    return false;
}

TSmtpServer::TSmtpServer(const std::string& User, const std::string& Password, int Port)
{
    std::string out = FFolder.Path() + "/stdout";
    FChild = std::make_unique<TChildProcess>(std::vector<std::string>{Python, PeerScript("smtp_server.py"),
                                                 std::to_string(Port), FFolder.Path(), User, Password},
        out);
    // The returned port is dropped because the caller chose it; the wait itself keeps a test from
    // connecting before the server has reported ready.
    AwaitReady(*FChild, out);
}

std::string TSmtpServer::Message(int N) const
{
    return ReadWholeFile(FFolder.Path() + "/message-" + std::to_string(N) + ".eml");
}

std::vector<std::string> TSmtpServer::Envelope(int N) const
{
    return SplitLines(ReadWholeFile(FFolder.Path() + "/message-" + std::to_string(N) + ".env"));
}

std::vector<std::string> TSmtpServer::Logins() const
{
    return SplitLines(ReadWholeFile(FFolder.Path() + "/logins.txt"));
}

// The handlers hold a pointer to this object, so it must stay in place for as long as the client
// can raise events. A handler assigned later to the same event takes the place of the one set
// here.
TClientLog::TClientLog(TCustomSmtpClient& Client)
{
    Client.OnRequestDone
        = [this](TObject*, TSmtpRequest RqType, std::uint16_t Error) { Done.emplace_back(RqType, Error); };
    Client.OnCommand = [this](TObject*, const std::string& Msg) { Commands.push_back(Msg); };
    Client.OnResponse = [this](TObject*, const std::string& Msg) { Responses.push_back(Msg); };
    Client.OnDisplay = [this](TObject*, const std::string& Msg) { Display.push_back(Msg); };
    Client.OnSessionConnected = [this](TObject*, std::uint16_t) { ++SessionsConnected; };
    Client.OnSessionClosed = [this](TObject*, std::uint16_t) { ++SessionsClosed; };
}

// A line break ends a line instead of starting another, so "a\n\nb\n" gives "a", "" and "b", and
// empty text gives no lines. A last line without a break is kept, and so is a CR before a break.
std::vector<std::string> SplitLines(const std::string& Text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < Text.size()) {
        std::size_t end = Text.find('\n', start);
        if (end == std::string::npos)
            end = Text.size();
        lines.push_back(Text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Adds user and system time over all threads of this process, without child processes. The
// difference between two calls shows what the work between them cost.
double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

namespace {

// Text as a Python byte-exact string literal (latin-1 on the other side).
std::string PyString(const std::string& Text)
{
    static const char* const hex = "0123456789abcdef";
    std::string out = "\"";
    for (char c : Text) {
        // Where char is signed, a byte such as 0xB6 would be negative and give a wrong index into
        // the digits. As unsigned it gives 11 and 6, written as \xb6.
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            // Python reads exactly two digits after \x, so a following letter or digit is not
            // drawn in. Escaping also keeps NUL bytes out of the argument, which would end there.
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

namespace PeerStep {

std::string Say(const std::string& Text)
{
    return "(\"say\", " + PyString(Text) + ")";
}
std::string Raw(const std::string& Text)
{
    return "(\"raw\", " + PyString(Text) + ")";
}
std::string Long(int Length, const std::string& Prefix, const std::string& End)
{
    return "(\"long\", " + std::to_string(Length) + ", " + PyString(Prefix) + ", " + PyString(End) + ")";
}
std::string Read(int Count)
{
    // Read(2) gives two steps side by side, which join the surrounding list without nesting. Count
    // must be at least 1, since an empty step would leave a stray comma in the list. The comma
    // inside the parentheses makes a single value a tuple in Python.
    std::string steps;
    for (int i = 0; i < Count; ++i)
        steps += std::string(i ? ", " : "") + "(\"read\",)";
    return steps;
}
std::string Data()
{
    return "(\"data\",)";
}
std::string Sleep(double Seconds)
{
    return "(\"sleep\", " + std::to_string(Seconds) + ")";
}
std::string Close()
{
    return "(\"close\",)";
}
std::string Eof(double Seconds)
{
    return "(\"eof\", " + std::to_string(Seconds) + ")";
}

} // namespace PeerStep

std::string Script(std::initializer_list<std::string> Steps)
{
    // Python accepts a comma after the last element, so each step is added in the same way.
    std::string script = "[";
    for (const std::string& step : Steps)
        script += step + ", ";
    return script + "]";
}
