// TLS over the socket against real peers: python's ssl module as the
// server for the client side, openssl s_client as the client for the
// server side; certificates made by the test, trusted through a CA file.
#include "platform/net/TlsAlpnChallenge.h"
#include "platform/net/TlsContext.h"
#include "platform/net/WSocket.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Pump.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both ports are fixed, so all tests here share them: what listens on one in a test must be gone
// before the next test, or the next pass of a loop, listens on it again.
const std::string PeerPort = "7101";
const std::string ServerPort = "7102";

// Each byte becomes two lowercase digits, high half first, so 0xAF gives "af" and the 32 bytes of
// a SHA-256 give 64 characters. The peer's answer is compared as text, so the letter case matters.
std::string Sha256Hex(const std::string& Bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(Bytes.data(), Bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// The bytes the peer's "send N" sends.
std::string Pattern(std::size_t Count)
{
    // Byte i has the value i % 256, so 255 is followed by 0 again. From 256 bytes on, NUL, CR and
    // LF all occur, and a path that treats the data as text or as lines would show.
    std::string out;
    out.reserve(Count);
    for (std::size_t i = 0; i < Count; ++i)
        out += static_cast<char>(i % 256);
    return out;
}

// Gives each test its own folder with fresh certificates. The python peer runs only in tests that
// call StartPeer; the server tests listen themselves and run openssl as the client.
class WSocketTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string. The
        // pointer it returns leads into that string, and Folder takes a copy before it goes.
        std::string pattern = (std::filesystem::temp_directory_path() / "lantana-tls-XXXXXX").string();
        Folder = ::mkdtemp(pattern.data());
        Certs = MakeTestCertificates(Folder);
    }

    void TearDown() override
    {
        // The peer goes before the folder, since its log and its certificate files lie in there.
        Peer.reset();
        // With an error code remove_all reports a failure instead of throwing, so a leftover
        // folder does not fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    void StartPeer(const std::string& Mode)
    {
        Peer = std::make_unique<TChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", LANTANA_SOURCE_DIR "/tests/platform/net/tls_peer.py", Mode,
                                     PeerPort, Certs.CertFile, Certs.KeyFile},
            PeerLogFile());
        // Waits until the peer has written "ready" to its log; a client that connects before the
        // peer listens would be refused. On a timeout the log itself is the failure message.
        ASSERT_TRUE(PumpUntil([&] { return PeerLog().find("ready") != std::string::npos; }, 10000)) << PeerLog();
    }

    std::string PeerLogFile() const { return Folder + "/peer.log"; }
    // The file is read anew on each call, so a condition given to PumpUntil sees what the peer has
    // written since the last look.
    std::string PeerLog() const { return ReadWholeFile(PeerLogFile()); }

    std::string Folder;
    TTestCertificates Certs;
    std::unique_ptr<TChildProcess> Peer;
};

// A client of the peer in line mode that records what happens.
struct TLineClient {
    TWSocket Socket;
    // Lines are kept with their line end, as "one\n", so a wrong or missing end shows in a
    // comparison.
    std::vector<std::string> Lines;
    // Each entry is a name and an error code, as "closed 0". One comparison of the whole list
    // checks the order, the number and the codes of the events.
    std::vector<std::string> Events;

    // The handlers hold this, so the object has to stay where it was built for as long as the
    // socket can call them. A test may replace a handler before connecting, but then the
    // replacement must do its own recording.
    TLineClient()
    {
        Socket.Addr = "127.0.0.1";
        Socket.Port = PeerPort;
        Socket.LineEnd = "\n";
        Socket.SetLineMode(true);
        Socket.OnDataAvailable = [this](TObject*, std::uint16_t) { Lines.push_back(Socket.ReceiveText()); };
        Socket.OnSessionConnected
            = [this](TObject*, std::uint16_t Error) { Events.push_back("connected " + std::to_string(Error)); };
        Socket.OnTlsDone = [this](TObject*, std::uint16_t Error) { Events.push_back("tls " + std::to_string(Error)); };
        Socket.OnSessionClosed
            = [this](TObject*, std::uint16_t Error) { Events.push_back("closed " + std::to_string(Error)); };
    }

    // Connects to the STARTTLS peer: its plain greeting, the request and
    // the go-ahead, then OnGoAhead (which starts TLS); every later line goes
    // to OnLine.
    void ConnectForStartTls(std::function<void()> OnGoAhead, std::function<void(const std::string&)> OnLine = {})
    {
        // The plain part of the talk ends its lines with CR LF. A test that goes on to read lines
        // over TLS sets LineEnd back to "\n" in OnGoAhead.
        Socket.LineEnd = "\r\n";
        // Replaces the constructor's handler and still records each line. Both functions are
        // captured by value because this method returns before the first line arrives; whatever
        // they refer to must outlive the session. OnLine may be empty, and calling an empty
        // std::function would throw, hence the check before its use.
        Socket.OnDataAvailable = [this, OnGoAhead, OnLine](TObject*, std::uint16_t) {
            std::string line = Socket.ReceiveText();
            Lines.push_back(line);
            if (line == "220 ready\r\n")
                Socket.SendText("STARTTLS\r\n");
            else if (line == "220 go ahead\r\n")
                OnGoAhead();
            else if (OnLine)
                OnLine(line);
        };
        Socket.Connect();
    }

    void ConnectImplicit(const std::string& HostName, const std::string& CaFile)
    {
        Socket.TlsOnConnect = true;
        Socket.TlsHostName = HostName;
        Socket.TlsCaFile = CaFile;
        Socket.Connect();
    }
};

TEST_F(WSocketTls, ImplicitTlsConnectsOnceVerifiedAndCarriesLinesUntilThePeersCloseNotify)
{
    StartPeer("implicit");
    TLineClient client;
    bool activeAtConnect = false;
    client.Socket.OnSessionConnected = [&](TObject*, std::uint16_t Error) {
        client.Events.push_back("connected " + std::to_string(Error));
        // Taken inside the handler because the phase is gone after the close. It shows that the
        // connection is reported only when the handshake is complete, not when TCP connects.
        activeAtConnect = client.Socket.TlsPhase() == tlsEstablished;
        // Three requests in one send: two echoes, which give the two expected lines, then "bye",
        // after which the peer ends the session.
        client.Socket.SendText("echo one\necho two\nbye\n");
    };
    client.ConnectImplicit("localhost", Certs.CaFile);
    // The second event is the close, so everything the peer sent has been handled by then. A
    // failed handshake also gives two events and ends the wait early, to be told apart by the
    // codes.
    ASSERT_TRUE(PumpUntil([&] { return client.Events.size() >= 2; }, 10000)) << PeerLog();
    EXPECT_EQ(client.Events, (std::vector<std::string>{"connected 0", "closed 0"}));
    EXPECT_TRUE(activeAtConnect);
    EXPECT_EQ(client.Lines, (std::vector<std::string>{"one\n", "two\n"}));
    EXPECT_EQ(client.Socket.TlsErrorText(), "");
    EXPECT_FALSE(client.Socket.TlsActive());
    // The peer is another process and may write its last log line after the client has seen the
    // close, so the log gets a wait of its own.
    ASSERT_TRUE(PumpUntil([&] { return PeerLog().find("ended:") != std::string::npos; }));
    EXPECT_NE(PeerLog().find("ended: sent close_notify"), std::string::npos) << PeerLog();
}

// STARTTLS: plain lines first, then the handshake on the same session; a
// line given before the handshake ends waits for it, and a clean close
// sends close_notify.
TEST_F(WSocketTls, StartTlsOnAPlainSessionThenCloseSendsCloseNotify)
{
    StartPeer("starttls");
    TLineClient client;
    client.ConnectForStartTls(
        [&] {
            client.Socket.StartTlsClient("localhost", Certs.CaFile);
            // Sent right after StartTlsClient, before the loop has run the handshake. In plain
            // text it would break the handshake; the echoed "early\n" shows that it went out under
            // TLS.
            client.Socket.SendText("echo early\n");
            // From here the peer's lines end with "\n" alone. With CR LF still set, the echo would
            // never count as a complete line.
            client.Socket.LineEnd = "\n";
        },
        [&](const std::string& Line) {
            // Closes from inside the socket's own data handler, and only after the echo has come,
            // so the early line is known to have made the round trip.
            if (Line == "early\n")
                client.Socket.Close();
        });
    ASSERT_TRUE(PumpUntil([&] { return client.Events.size() >= 3; }, 10000)) << PeerLog();
    // Here "connected 0" stands for the plain session and "tls 0" for the handshake, two separate
    // events, while an implicit TLS session reports only the first.
    EXPECT_EQ(client.Events, (std::vector<std::string>{"connected 0", "tls 0", "closed 0"}));
    EXPECT_EQ(client.Lines, (std::vector<std::string>{"220 ready\r\n", "220 go ahead\r\n", "early\n"}));
    ASSERT_TRUE(PumpUntil([&] { return PeerLog().find("ended:") != std::string::npos; }));
    EXPECT_NE(PeerLog().find("ended: close_notify"), std::string::npos) << PeerLog();
}

// A blocking client waits for the handshake inside its own data handler.
TEST_F(WSocketTls, HandshakeGoesOnWhileTheSocketsOwnHandlerPumps)
{
    StartPeer("starttls");
    TLineClient client;
    bool doneInsideHandler = false;
    client.ConnectForStartTls([&] {
        client.Socket.StartTlsClient("localhost", Certs.CaFile);
        // Runs the loop again while the data handler of the same socket is still on the stack. The
        // handshake needs further reads from that socket, so it would stall here if the socket
        // held back its events until the handler returned.
        doneInsideHandler = PumpUntil([&] { return client.Events.size() >= 2; }, 10000);
    });
    // The outer wait also passes if the handshake completes only after the handler has returned;
    // doneInsideHandler tells the two cases apart.
    ASSERT_TRUE(PumpUntil([&] { return client.Events.size() >= 2; }, 10000)) << PeerLog();
    EXPECT_TRUE(doneInsideHandler);
    EXPECT_EQ(client.Events, (std::vector<std::string>{"connected 0", "tls 0"}));
    EXPECT_TRUE(client.Socket.TlsActive());
}

TEST_F(WSocketTls, RefusedCertificateOrTrustEndsTheSessionNamingHostAndReason)
{
    StartPeer("implicit");
    struct TCase {
        std::string HostName;
        std::string CaFile;
        std::string Expected;
    };
    const std::string missing = Folder + "/absent.pem";
    const std::vector<TCase> cases = {
        {"wrong.example", Certs.CaFile, "TLS with wrong.example failed: certificate not accepted: hostname mismatch"},
        {"127.0.0.2", Certs.CaFile, "TLS with 127.0.0.2 failed: certificate not accepted: IP address mismatch"},
        {"localhost", "", "TLS with localhost failed: certificate not accepted: unable to get local issuer certificate"},
        {"localhost", missing,
         "TLS with localhost failed: unable to read the CA file " + missing + ": No such file or directory"},
    };
    const std::string failed = std::to_string(TLS_FAILED);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        TLineClient client;
        client.ConnectImplicit(c.HostName, c.CaFile);
        ASSERT_TRUE(PumpUntil([&] { return client.Events.size() >= 2; }, 10000));
        // A refused handshake still gives both events, in the usual order and with the same code.
        // A caller that waits for either one hears of the failure.
        EXPECT_EQ(client.Events, (std::vector<std::string>{"connected " + failed, "closed " + failed}));
        EXPECT_EQ(client.Socket.TlsErrorText(), c.Expected);
        EXPECT_EQ(client.Socket.State(), wsClosed);
        EXPECT_TRUE(client.Lines.empty());
    }
    // The peer still serves a trusting client after all the refusals.
    TLineClient trusting;
    trusting.Socket.OnSessionConnected = [&](TObject*, std::uint16_t) { trusting.Socket.SendText("echo still\n"); };
    trusting.ConnectImplicit("127.0.0.1", Certs.CaFile);
    ASSERT_TRUE(PumpUntil([&] { return !trusting.Lines.empty(); }, 10000)) << PeerLog();
    EXPECT_EQ(trusting.Lines[0], "still\n");
}

TEST_F(WSocketTls, LargeTransfersBothWaysArriveWhole)
{
    StartPeer("implicit");
    // The odd 17 and 5 bytes keep the totals, 8388625 and 6291461, off any round block size, so
    // the last piece in each direction is a partial one.
    constexpr std::size_t upload = 8 * 1024 * 1024 + 17;
    constexpr std::size_t download = 6 * 1024 * 1024 + 5;
    std::string sent;
    // The text runs "0,7919,15838,", so its blocks differ and a lost, doubled or swapped one
    // changes the hash. The last number may run past the size, and resize cuts it to the exact
    // length.
    for (std::size_t i = 0; sent.size() < upload; ++i)
        sent += std::to_string(i * 7919) + ",";
    sent.resize(upload);
    TLineClient client;
    std::string received;
    int dataSent = 0;
    client.Socket.OnDataSent = [&](TObject*, std::uint16_t) { ++dataSent; };
    client.Socket.OnDataAvailable = [&](TObject*, std::uint16_t) {
        // Line mode doubles as the state of the exchange. While it is on, the one line expected is
        // the hash of the upload; it is then switched off before the download is requested,
        // because those bytes contain "\n" as plain data.
        if (client.Socket.LineMode()) {
            client.Lines.push_back(client.Socket.ReceiveText());
            client.Socket.SetLineMode(false);
            client.Socket.SendText("send " + std::to_string(download) + "\n");
        } else {
            received += client.Socket.ReceiveText();
        }
    };
    client.Socket.OnSessionConnected = [&](TObject*, std::uint16_t) {
        // The first line tells the peer how many of the bytes after it are data. Command and data
        // go in a single send, far more than a socket takes at once, so most of it has to wait in
        // the socket's buffer.
        client.Socket.SendText("sink " + std::to_string(upload) + "\n" + sent);
    };
    client.ConnectImplicit("localhost", Certs.CaFile);
    ASSERT_TRUE(PumpUntil([&] { return received.size() >= download; }, 60000)) << PeerLog();
    ASSERT_EQ(client.Lines.size(), 1u);
    EXPECT_EQ(client.Lines[0], "sha256 " + Sha256Hex(sent) + "\n");
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes. The wait ends at "at
    // least" the size, so surplus bytes that came along make this comparison fail.
    EXPECT_TRUE(received == Pattern(download));
    EXPECT_GE(dataSent, 1);
    EXPECT_EQ(client.Socket.BufferedByteCount(), 0u);
}

// A handler that reads a few bytes straight from the session leaves the
// rest of their record decrypted inside OpenSSL, where the socket shows no
// readability: those bytes are offered all the same.
TEST_F(WSocketTls, BytesHeldInsideTheTlsLayerAreOfferedAfterASmallRead)
{
    StartPeer("implicit");
    // A TLS record carries up to 16384 bytes of plain data, so 10000 fit into one.
    constexpr std::size_t late = 10000; // one record
    TWSocket client;
    client.Addr = "127.0.0.1";
    client.Port = PeerPort;
    client.TlsOnConnect = true;
    client.TlsHostName = "localhost";
    client.TlsCaFile = Certs.CaFile;
    std::string received;
    client.OnSessionConnected = [&](TObject*, std::uint16_t) { client.SendText("late " + std::to_string(late) + "\n"); };
    client.OnDataAvailable = [&](TObject*, std::uint16_t) {
        received += client.ReceiveText();
        // The small read below is done once, when exactly the first line has arrived. Later calls
        // only collect.
        if (received != "first\n")
            return;
        // Polls the descriptor itself, beneath the TLS layer, so it reports the encrypted record
        // and not decrypted data.
        pollfd wait{client.HSocket(), POLLIN, 0};
        ASSERT_EQ(::poll(&wait, 1, 5000), 1); // the late record is in the system now
        char small[7];
        // Taking 7 bytes makes OpenSSL decrypt the whole record, which leaves 9993 in its memory
        // and none of them in the system. No poll would announce those; the total of 6 + 10000 is
        // reached only if the socket offers them itself.
        ASSERT_EQ(client.Receive(small, sizeof small), 7);
        received.append(small, sizeof small);
    };
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return received.size() >= 6 + late; }, 10000))
        << received.size() << " bytes of " << 6 + late;
    EXPECT_TRUE(received == "first\n" + Pattern(late));
}

// A peer that has gone leaves the session reset; what is sent then would
// raise SIGPIPE without care. In a child with SIGPIPE at its default, which
// would end it, the session ends with an error instead.
TEST_F(WSocketTls, VanishingPeerNeverKillsTheProcess)
{
    StartPeer("implicit");
    // The child reports through its exit code, 0 for success, since a test failure recorded in the
    // child would not reach this process.
    int code = RunInChild([&] {
        ::signal(SIGPIPE, SIG_DFL);
        TLineClient client;
        // Replaces the recording handler, so a successful connect leaves no event and the first
        // entry in Events is the close.
        client.Socket.OnSessionConnected = [&](TObject*, std::uint16_t) {
            client.Socket.SendText("reset\n");
            // Waits until the system has learned that the peer is gone. A reset ends the wait too,
            // as poll reports errors and hang-ups without being asked. Lines sent earlier could
            // still go out normally and would prove nothing.
            pollfd wait{client.Socket.HSocket(), POLLRDHUP, 0};
            if (::poll(&wait, 1, 5000) != 1)
                return;
            client.Socket.SendText("one\n");
            client.Socket.SendText("two\n");
        };
        client.ConnectImplicit("localhost", Certs.CaFile);
        bool closed = PumpUntil([&] { return !client.Events.empty(); }, 10000);
        // Any first event but a clean close counts as success; a timeout or "closed 0" gives 1.
        // Death by SIGPIPE would never get this far.
        return closed && client.Events[0] != "closed 0" ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

// The server side: accepted sessions over a shared context, openssl's
// s_client as the peer, verifying our certificate through the CA file.
struct TTlsEchoServer {
    TWSocket Listener;
    // Held for the whole life of the server, since each accepted session is started from it.
    // Members are destroyed in reverse order, so the sessions go before the context.
    std::shared_ptr<const TTlsServerContext> Context;
    // Sessions stay here after they have closed, so a test can still ask for their state. The
    // sockets are held by pointer because their handlers keep their address, which must not change
    // when the vector grows.
    std::vector<std::unique_ptr<TWSocket>> Sessions;
    // One entry for each handshake that has ended: "ready", or the error text of a failed one.
    std::vector<std::string> Outcomes;
    std::string FileToSend; // sent for the line "file", from byte 3 on

    explicit TTlsEchoServer(std::shared_ptr<const TTlsServerContext> AContext) : Context(std::move(AContext))
    {
        Listener.Addr = "127.0.0.1";
        Listener.Port = ServerPort;
        Listener.OnSessionAvailable = [this](TObject*, std::uint16_t) {
            auto session = std::make_unique<TWSocket>();
            // The handlers get the plain pointer, which stays valid when the unique_ptr is moved
            // into Sessions below; a reference to the local variable would not.
            TWSocket* s = session.get();
            s->LineEnd = "\n";
            s->SetLineMode(true);
            s->OnTlsDone = [this, s](TObject*, std::uint16_t Error) {
                Outcomes.push_back(Error == 0 ? "ready" : s->TlsErrorText());
            };
            s->OnDataAvailable = [this, s](TObject*, std::uint16_t) {
                std::string line = s->ReceiveText();
                if (line == "file\n") {
                    SendFileRange(*s);
                    return;
                }
                if (line == "quit\n") {
                    s->SendText("BYE\n");
                    // "BYE" has only just been given to the socket and must still reach the client
                    // before the session ends, which the test's expected output checks.
                    s->CloseLater();
                    return;
                }
                // toupper is defined only for values of unsigned char and EOF. A plain char above
                // 127 may be negative, hence the casts.
                for (char& c : line)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                s->SendText(line);
            };
            // The accepted connection is taken over first, as TLS can only start on a connected
            // session. The handlers are set before both, so no event comes without one.
            s->Dup(Listener.Accept());
            s->StartTlsServer(*Context);
            Sessions.push_back(std::move(session));
        };
        Listener.Listen();
    }

    void SendFileRange(TWSocket& Session)
    {
        // The descriptor stays open after this method returns, because the range is still to be
        // read while it is sent. The handler below closes it and therefore captures it by value.
        int file = ::open(FileToSend.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(file, 0);
        Session.QueueFileRange(file, 3, std::filesystem::file_size(FileToSend) - 3);
        Session.OnDataSent = [&Session, file](TObject*, std::uint16_t) {
            ::close(file);
            Session.CloseLater();
        };
        // An empty send adds no bytes of its own. It comes last, when the range is queued and the
        // handler for its end is set.
        Session.Send(nullptr, 0);
    }
};

// Writes the input file and returns the shell command, which the caller runs. -verify_return_error
// turns a refused certificate into a failure instead of a note. -quiet keeps session details out
// of the output, leaving just what the server sent, and also keeps the client connected after its
// input ends. An empty CaOption leaves the client with the system's store.
std::string SClient(const std::string& Folder, const std::string& CaOption, const std::string& Input)
{
    // The temporary stream is destroyed at the end of the statement, so the file is complete
    // before the command can read it.
    std::ofstream(Folder + "/input.txt") << Input;
    return "openssl s_client -connect 127.0.0.1:" + ServerPort
         + " -servername localhost -verify_hostname localhost -verify_return_error -quiet " + CaOption + " < "
         + Folder + "/input.txt 2>" + Folder + "/client.err";
}

TEST_F(WSocketTls, ServerSessionsAnswerOverTlsAndEndWithCloseNotify)
{
    TTlsEchoServer server(TTlsServerContext::Load(Certs.CertFile, Certs.KeyFile));
    TChildProcess peer({"/bin/sh", "-c", SClient(Folder, "-CAfile " + Certs.CaFile, "hello\nworld\nquit\n")},
                       Folder + "/client.out");
    // The sessions live in this process, so they have to be served while the wait for the client
    // goes on.
    ASSERT_TRUE(peer.WaitExit(20000));
    EXPECT_EQ(peer.ExitCode(), 0) << ReadWholeFile(Folder + "/client.err");
    EXPECT_EQ(ReadWholeFile(Folder + "/client.out"), "HELLO\nWORLD\nBYE\n");
    EXPECT_EQ(server.Outcomes, (std::vector<std::string>{"ready"}));
}

// A file body cannot go straight from the file under TLS: it goes through
// the TLS layer, whole and in order.
TEST_F(WSocketTls, FileRangeGoesThroughTheTlsLayer)
{
    TTlsEchoServer server(TTlsServerContext::Load(Certs.CertFile, Certs.KeyFile));
    server.FileToSend = Folder + "/body.bin";
    // 3145739 bytes, of which the server sends all but the first 3. A range that started at the
    // wrong offset would begin with a byte other than 3.
    const std::string body = Pattern(3 * 1024 * 1024 + 11);
    std::ofstream(server.FileToSend, std::ios::binary) << body;
    TChildProcess peer({"/bin/sh", "-c", SClient(Folder, "-CAfile " + Certs.CaFile, "file\n")}, Folder + "/client.out");
    ASSERT_TRUE(peer.WaitExit(30000));
    EXPECT_EQ(peer.ExitCode(), 0) << ReadWholeFile(Folder + "/client.err");
    EXPECT_TRUE(ReadWholeFile(Folder + "/client.out") == body.substr(3));
}

TEST_F(WSocketTls, ServerHandshakeRefusedByTheClientIsReportedWithThePeer)
{
    TTlsEchoServer server(TTlsServerContext::Load(Certs.CertFile, Certs.KeyFile));
    // Trusting only the system's store, the client refuses our test CA.
    TChildProcess peer({"/bin/sh", "-c", SClient(Folder, "", "hello\n")}, Folder + "/client.out");
    ASSERT_TRUE(peer.WaitExit(20000));
    EXPECT_NE(peer.ExitCode(), 0);
    // The client may have exited before the server has handled its alert, so the outcome is waited
    // for separately.
    ASSERT_TRUE(PumpUntil([&] { return !server.Outcomes.empty(); }));
    // rfind with position 0 can match only at the start, so 0 means "begins with". A server has no
    // host name for its client and names the address instead.
    EXPECT_EQ(server.Outcomes[0].rfind("TLS with 127.0.0.1 failed: ", 0), 0u) << server.Outcomes[0];
    EXPECT_NE(server.Outcomes[0].find("unknown ca"), std::string::npos) << server.Outcomes[0];
    EXPECT_EQ(server.Sessions[0]->State(), wsClosed);
}

TEST_F(WSocketTls, ServerContextRefusesAMissingUnreadableOrMismatchedPair)
{
    const std::string missing = Folder + "/absent.pem";
    const std::string garbage = Folder + "/garbage.pem";
    std::ofstream(garbage) << "not a certificate\n";
    // An encrypted key fails to load; it never asks for a passphrase.
    const std::string encrypted = Folder + "/encrypted.key";
    // Makes an encrypted copy of the good key, so the passphrase is the only thing that sets this
    // case apart from the pair that loads.
    ASSERT_EQ(std::system(("openssl ec -in " + Certs.KeyFile + " -aes256 -passout pass:secret -out " + encrypted
                           + " 2>/dev/null")
                              .c_str()),
              0);
    struct TCase {
        std::string Cert;
        std::string Key;
        std::string Expected;
    };
    // Each case spoils one half and leaves the other good, so the message has to name the right
    // file. In the last one both files are readable, but the key is the CA's and not the
    // certificate's.
    const std::vector<TCase> cases = {
        {missing, Certs.KeyFile, "Unable to read the TLS certificate " + missing + ": No such file or directory"},
        {garbage, Certs.KeyFile, "Unable to read the TLS certificate " + garbage + ": no start line"},
        {Certs.CertFile, missing, "Unable to read the TLS key " + missing + ": No such file or directory"},
        {Certs.CertFile, garbage,
         "Unable to read the TLS key " + garbage + ": no PEM private key in it"},
        {Certs.CertFile, encrypted,
         "Unable to read the TLS key " + encrypted
             + ": it is protected by a passphrase; the server needs the key without one"},
        {Certs.CertFile, Certs.CaKeyFile,
         "The TLS key " + Certs.CaKeyFile + " does not belong to the certificate " + Certs.CertFile},
    };
    for (const TCase& c : cases) {
        try {
            TTlsServerContext::Load(c.Cert, c.Key);
            // Reached only if nothing was thrown. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "loaded: " << c.Expected;
        } catch (const ETlsException& E) {
            EXPECT_EQ(E.Message, c.Expected);
        }
    }
    // The good pair has to load, or the refusals above would prove little.
    EXPECT_NE(TTlsServerContext::Load(Certs.CertFile, Certs.KeyFile), nullptr);
}

// Only a handshake that offers "acme-tls/1" for a name held gets that
// name's challenge certificate; visitors keep the site's certificate, and a
// port without one answers challenges only.
TEST_F(WSocketTls, TlsAlpnChallengeCertificateGoesOnlyToTheAuthoritysHandshake)
{
    const std::string cert = Folder + "/challenge.pem";
    const std::string key = Folder + "/challenge.key";
    // The subject CN=challenge is what tells this certificate from the site's, CN=localhost, in
    // the client's output. -nodes leaves the key without a passphrase.
    ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                           "-subj /CN=challenge -keyout " + key + " -out " + cert + " >/dev/null 2>&1")
                              .c_str()),
              0);
    // Stored in mixed case while the clients below ask in lower case, so the lookup must ignore
    // case. The challenge is not handed to any context: the servers below find it by themselves.
    SetTlsAlpnChallenge("Home.Example.NET", ReadWholeFile(cert), ReadWholeFile(key));
    struct TCase {
        const char* Protocols;
        const char* Name;
        bool SiteCertificate; // false: none at all
        std::string Expected; // the certificate's subject and the protocol
    };
    // The certificate depends on protocol and name together. Offering acme-tls/1 among others is
    // enough, but for a name not held it gives the site's certificate and no agreed protocol. In
    // the last case there is no certificate to show, so only the ALPN line is left.
    const std::vector<TCase> cases = {
        {"acme-tls/1", "home.example.net", true, "subject=CN = challenge|ALPN protocol: acme-tls/1"},
        {"http/1.1,acme-tls/1", "home.example.net", true, "subject=CN = challenge|ALPN protocol: acme-tls/1"},
        {"http/1.1", "home.example.net", true, "subject=CN = localhost|ALPN protocol: http/1.1"},
        {"acme-tls/1", "other.example.net", true, "subject=CN = localhost|No ALPN negotiated"},
        {"acme-tls/1", "home.example.net", false, "subject=CN = challenge|ALPN protocol: acme-tls/1"},
        {"http/1.1", "home.example.net", false, "No ALPN negotiated"},
    };
    for (const TCase& c : cases) {
        // A new server for each case, on the same port; the one before it has been destroyed at
        // the end of its pass.
        TTlsEchoServer server(c.SiteCertificate ? TTlsServerContext::Load(Certs.CertFile, Certs.KeyFile)
                                                : TTlsServerContext::ChallengesOnly());
        TChildProcess peer({"/bin/sh", "-c",
                            "openssl s_client -connect 127.0.0.1:" + ServerPort + " -servername " + c.Name +
                                " -alpn " + c.Protocols + " </dev/null 2>/dev/null | grep -E '^(subject=|ALPN|No ALPN)'"},
                           Folder + "/client.out");
        ASSERT_TRUE(peer.WaitExit(20000));
        // The lines the client printed, joined by "|".
        std::string seen = ReadWholeFile(Folder + "/client.out");
        // The final line end is dropped first, or the joined text would end in "|". So "subject=CN
        // = localhost\nNo ALPN negotiated\n" becomes "subject=CN = localhost|No ALPN negotiated".
        while (!seen.empty() && seen.back() == '\n')
            seen.pop_back();
        std::replace(seen.begin(), seen.end(), '\n', '|');
        EXPECT_EQ(seen, c.Expected) << c.Protocols << " for " << c.Name;
    }
    // The same request that got the challenge certificate above must now get the site's. Clearing
    // also keeps the entry from reaching other tests in this process.
    ClearTlsAlpnChallenges();
    TTlsEchoServer server(TTlsServerContext::Load(Certs.CertFile, Certs.KeyFile));
    TChildProcess peer({"/bin/sh", "-c", "openssl s_client -connect 127.0.0.1:" + ServerPort +
                                             " -servername home.example.net -alpn acme-tls/1 </dev/null 2>/dev/null"},
                       Folder + "/client.out");
    ASSERT_TRUE(peer.WaitExit(20000));
    EXPECT_NE(ReadWholeFile(Folder + "/client.out").find("subject=CN = localhost"), std::string::npos);
}

TEST_F(WSocketTls, StartingNeedsAPlainConnectedSessionWithNothingQueued)
{
    TWSocket unconnected;
    // There is no session to start TLS on yet, so the call throws at once instead of waiting for a
    // connection.
    EXPECT_THROW(unconnected.StartTlsClient("localhost", ""), ESocketException);
    StartPeer("implicit");
    TLineClient client;
    bool secondStartRefused = false;
    // With implicit TLS this handler runs when the handshake is already done, so the session is no
    // longer plain and a second start must throw. The flag is set only by that exception, which
    // makes the wait below the actual check.
    client.Socket.OnSessionConnected = [&](TObject*, std::uint16_t) {
        try {
            client.Socket.StartTlsClient("localhost", Certs.CaFile);
        } catch (const ESocketException&) {
            secondStartRefused = true;
        }
    };
    client.ConnectImplicit("localhost", Certs.CaFile);
    EXPECT_TRUE(PumpUntil([&] { return secondStartRefused; }, 10000));
}

} // namespace
