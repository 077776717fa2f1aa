// Running the server from the window: the first tab's buttons and edits,
// the client count, and the tray menu's start and stop.
#include "tests/app/view/WindowFixture.h"

#include "tests/support/HttpTestClient.h"
#include "tests/support/Pump.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Drives the web server through the window's own widgets and checks the result at the port, in the
// controls and in the log. Open brings up the window with the server already listening on Port, so
// settings and any socket that must be in place are prepared before it. A click or menu command is
// followed by pumping the event loop until the port, a label or the error list shows the outcome,
// and the remaining checks come after that.
class TServerControlViewTest : public TWindowTest {
protected:
    // The site controls and the menu items as the server's state sets them.
    void ExpectListening(bool Listening)
    {
        // Inside this method Listening is the parameter, which hides the function of the same name
        // that asks a port. The three edits are locked while the server runs, so a test must stop
        // it before typing into them.
        for (const char* name : {"DocDirEdit", "DefaultDocEdit", "PortEdit"})
            EXPECT_EQ(Find<QLineEdit>(name)->isEnabled(), !Listening) << name;
        EXPECT_EQ(Find<QPushButton>("StartButton")->isEnabled(), !Listening);
        EXPECT_EQ(Find<QPushButton>("StopButton")->isEnabled(), Listening);
        EXPECT_EQ(MenuItem("Web1")->isEnabled(), !Listening);
        EXPECT_EQ(MenuItem("Web2")->isEnabled(), Listening);
    }

    // An empty log still splits into one empty string, so last() has an element to return. A line
    // break at the end of the log would make the result empty.
    QString LastLogLine()
    {
        return Find<QPlainTextEdit>("DisplayMemo")->toPlainText().split(u'\n').last();
    }
};

TEST_F(TServerControlViewTest, TypedPortIsStartedTrimmedAndTheSiteControlsFollowTheServer)
{
    Open();
    ASSERT_TRUE(Listening(Port));
    ExpectListening(true);

    Click(Find<QPushButton>("StopButton"));
    EXPECT_TRUE(PumpUntil([&] { return !Listening(Port); }));
    ExpectListening(false);
    EXPECT_EQ(LastLogLine(), "Server stopped");

    // The blanks stay in the field and are dropped on the way to the server: " 8282 " is started
    // as "8282", and the address link is built with the trimmed port too.
    TypeInto(Find<QLineEdit>("PortEdit"), " 8282 ");
    EXPECT_EQ(Form->PortEdit->Text(), " 8282 ");
    Click(Find<QPushButton>("StartButton"));
    EXPECT_TRUE(PumpUntil([&] { return Listening(8282); }));
    EXPECT_EQ(Form->HttpServer1->Port(), "8282");
    ExpectListening(true);
    EXPECT_EQ(LastLogLine(), QString::fromStdString("Submissions are stored in " + Form->ProgramFolder));
    EXPECT_EQ(Find<QLabel>("AddressLink1")->text(), QString("http://127.0.0.1:8282/"));

    std::string answer = Exchange(8282, "GET /index.html HTTP/1.0\r\n\r\n");
    EXPECT_NE(answer.find("<html>home</html>"), std::string::npos);
    // The log line may arrive after the client has its answer, so it is pumped for and not
    // compared at once.
    EXPECT_TRUE(PumpUntil([&] { return LastLogLine() == "1: GET /index.html"; }));
}

TEST_F(TServerControlViewTest, ClientCountLabelFollowsConnections)
{
    Open();
    auto* count = Find<QLabel>("ClientCountLabel");
    EXPECT_EQ(count->text(), "0");
    THttpTestClient first(Port), second(Port);
    // PumpClients is given the clients that are still open; a closed one is left out of the next
    // call, and the count goes 2, 1, 0.
    EXPECT_TRUE(PumpClients({&first, &second}, [&] { return count->text() == "2"; }));
    first.Close();
    EXPECT_TRUE(PumpClients({&second}, [&] { return count->text() == "1"; }));
    second.Close();
    EXPECT_TRUE(PumpUntil([&] { return count->text() == "0"; }));
}

TEST_F(TServerControlViewTest, TrayMenuStopsAndStartsTheServer)
{
    Open();
    MenuItem("Web2")->trigger();
    EXPECT_TRUE(PumpUntil([&] { return !Listening(Port); }));
    ExpectListening(false);
    MenuItem("Web1")->trigger();
    EXPECT_TRUE(PumpUntil([&] { return Listening(Port); }));
    ExpectListening(true);
    // Neither menu command may have raised an error box on the way.
    EXPECT_TRUE(Errors.empty());
}

// A start from the menu that fails is reported in the error box, and the
// items stay as the command set them until the server says otherwise.
TEST_F(TServerControlViewTest, FailedStartFromTheMenuIsReportedInTheErrorBox)
{
    // This socket holds port 8383 on every local address before the server tries it, so the
    // server's bind fails with "address in use", which is error 98 on Linux.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8383);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);

    Open();
    // The stop comes first because the port field takes no typing while the server runs.
    MenuItem("Web2")->trigger();
    TypeInto(Find<QLineEdit>("PortEdit"), "8383");
    MenuItem("Web1")->trigger();
    EXPECT_TRUE(PumpUntil([&] { return !Errors.empty(); }));
    ::close(holder);

    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Title, "Lantana V1.0");
    // rfind with position 0 matches only at the start, so this is a prefix test and the text after
    // the first line is left open.
    EXPECT_EQ(Errors[0].Text.rfind("Error 98 in function Bind\n", 0), 0u) << Errors[0].Text;
    // ExpectListening fits neither way here: the menu items show a started server while the start
    // button shows a stopped one.
    EXPECT_FALSE(MenuItem("Web1")->isEnabled());
    EXPECT_TRUE(MenuItem("Web2")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("StartButton")->isEnabled());
    EXPECT_TRUE(Window()->isVisible());
}

// The HTTPS port's addresses join the list while it listens; only loopback
// is up here, so there is no code for a phone.
TEST_F(TServerControlViewTest, HttpsAddressesJoinTheListWhileTheyListen)
{
    const std::string cert = Home.Root + "/site.pem";
    const std::string key = Home.Root + "/site.key";
    // The -nodes option leaves the key without a passphrase, and the quotes keep paths with blanks
    // in one piece.
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                             "-subj /CN=localhost -keyout '" + key + "' -out '" + cert + "' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    WriteSettings("tlsport=8443\ntlscert=" + cert + "\ntlskey=" + key + "\n");
    Open();
    ASSERT_TRUE(Listening(Port));
    EXPECT_EQ(Find<QLabel>("AddressLink1")->text(), "http://127.0.0.1:" + QString::number(Port) + "/");
    EXPECT_EQ(Find<QLabel>("AddressLink2")->text(), QString("https://127.0.0.1:8443/"));
    // isHidden asks for the label's own flag; isVisible would also depend on whether its tab page
    // and window are shown.
    EXPECT_FALSE(Find<QLabel>("AddressLink2")->isHidden());
    EXPECT_TRUE(Find<QLabel>("AddressLink3")->isHidden());
    EXPECT_TRUE(Find<QLabel>("AddressQrCode")->pixmap().isNull());

    Click(Find<QPushButton>("StopButton"));
    EXPECT_TRUE(PumpUntil([&] { return !Listening(Port); }));
    EXPECT_TRUE(Find<QLabel>("AddressLink1")->isHidden());
    EXPECT_TRUE(Find<QLabel>("AddressLink2")->isHidden());
}

} // namespace
