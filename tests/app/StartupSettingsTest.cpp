// The creation sequence's settings, and what the close sequence writes.
#include "tests/support/ControllerFixture.h"

#include "platform/sys/Autostart.h"
#include "platform/sys/DataProtection.h"
#include "tracking/RasMonitor.h"

#include <sys/stat.h>

namespace {

// True for an entry of any kind, folders included; whatever makes stat fail counts as absent.
bool Exists(const std::string& Path)
{
    struct stat info {};
    return ::stat(Path.c_str(), &info) == 0;
}

} // namespace

class StartupSettings : public TControllerTest {};

TEST_F(StartupSettings, FirstRunFillsTheControlsWithDefaultsAndStartsAtOnce)
{
    // The defaults below are only tested if no settings file exists yet.
    ASSERT_FALSE(Exists(SettingsPath()));
    CreateStarted();
    EXPECT_EQ(Form->DocDirEdit->Text(), Program.Root() + "/");
    EXPECT_EQ(Form->DefaultDocEdit->Text(), "index.html");
    EXPECT_EQ(Form->PortEdit->Text(), "80");
    EXPECT_EQ(Form->HttpServer1->Port(), "80");
    EXPECT_FALSE(Form->DisplayHeaderCheckBox->Checked());
    EXPECT_FALSE(Form->autoruncheckbox->Checked());
    EXPECT_FALSE(Form->automincheckbox->Checked());
    EXPECT_EQ(Form->Edit4->Text(), "");
    EXPECT_EQ(Form->Edit5->Text(), "");
    EXPECT_EQ(Form->ComboBox1->Text(), Form->ComboBox1->Items()[0]);
    EXPECT_EQ(Form->ClientCountLabel->Caption(), "0");
    // The log holds the start lines and nothing else, so a first run reports no trouble over the
    // missing file.
    EXPECT_EQ(Log(), StartLines(80));
    EXPECT_EQ(Form->SettingsFileName, SettingsFileNameOf(Application->ExeName()));
    EXPECT_EQ(Form->WindowState(), wsNormal);
    EXPECT_TRUE(Form->ras->Enabled());
    EXPECT_EQ(Application->HintColor(), clLime);
    EXPECT_FALSE(Exists(SettingsPath())) << "only closing writes the settings";
}

TEST_F(StartupSettings, StartMinimizedHidesTheWindowToTheTrayWhenTheApplicationMinimizes)
{
    // Numbers in the settings may be written in hexadecimal; 0x1 counts as 1 and checks the box.
    WriteSettings("automin=0x1\n");
    CreateStarted();
    EXPECT_TRUE(Form->automincheckbox->Checked());
    // Creation only sets the window state; it is the application's minimizing below that hides the
    // window.
    EXPECT_EQ(Form->WindowState(), wsMinimized);
    Application->Minimize();
    EXPECT_FALSE(Form->Visible());
    EXPECT_FALSE(Form->N2->Enabled());
    EXPECT_TRUE(Form->N1->Enabled());
    Application->Restore();
}

TEST_F(StartupSettings, Edit5SeesThePlainPasswordWhateverFormItWasStoredIn)
{
    struct TCase {
        const char* Name;
        std::string Stored;
        std::string Seen;
    };
    // A value is taken as sealed by its prefix. One that has the prefix but cannot be opened reads
    // as an empty password, and its raw text is never shown.
    const std::vector<TCase> cases = {
        {"plain", "s3cret!", "s3cret!"},
        {"protected", ProtectText("s3cret!"), "s3cret!"},
        {"protected empty", ProtectText(""), ""},
        {"damaged", ProtectedTextPrefix + "not-a-sealed-text", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteSettings("pass=" + c.Stored + "\n");
        CreateStarted();
        EXPECT_EQ(Form->Edit5->Text(), c.Seen);

        Close();
        // Closing seals whatever the edit held, so a password stored in plain form is sealed after
        // one run. The empty password is sealed too.
        std::string saved = Saved("pass");
        EXPECT_TRUE(IsProtectedText(saved)) << saved;
        EXPECT_EQ(UnprotectText(saved), c.Seen);
        // An empty text is found at position 0 of any file, so the search makes sense only for a
        // real password.
        if (!c.Seen.empty()) {
            EXPECT_EQ(ReadFileBytes(SettingsPath()).find(c.Seen), std::string::npos);
        }
        // The form goes before the next case writes its file, so that each case is read by a new
        // form.
        Form.reset();
    }
}

TEST_F(StartupSettings, TheServersLastStartValuesAreSavedNotTheEdits)
{
    WriteSettings();
    CreateStarted();
    Form->StopButtonClick(Form->StopButton);
    ASSERT_TRUE(WaitForLog("Server stopped"));
    // These edits come after the stop and no start follows, so the server never took them and
    // closing must save the values of its last start.
    Form->DocDirEdit->SetText("/elsewhere/");
    Form->DefaultDocEdit->SetText("other.html");
    Form->PortEdit->SetText("8081");
    Close();
    EXPECT_EQ(Saved("DocDir"), Program.Root() + "/");
    EXPECT_EQ(Saved("DefaultDoc"), "index.html");
    EXPECT_EQ(Saved("Port"), "8080");

    // Blanks typed around the values are gone when the server starts.
    Program.Write("home.html", "<p>home</p>");
    Form->DocDirEdit->SetText(" \t" + Program.Root() + "/  ");
    Form->DefaultDocEdit->SetText("  home.html\t");
    Form->PortEdit->SetText(" 8081 ");
    // The form object outlives its close and can be started again. This start takes the edits, so
    // the second close saves them, trimmed.
    Form->StartButtonClick(Form->StartButton);
    // Seven lines are three from the first start, "Server stopped", and three from the second
    // start.
    ASSERT_TRUE(PumpUntil([&] { return Log().size() == 7; })) << Dump();
    EXPECT_EQ(std::vector<std::string>(Log().end() - 3, Log().end()), StartLines(8081));
    EXPECT_EQ(ParseAnswer(Exchange(8081, "GET / HTTP/1.0\r\n\r\n")).Body, "<p>home</p>");
    Close();
    EXPECT_EQ(Saved("DocDir"), Program.Root() + "/");
    EXPECT_EQ(Saved("DefaultDoc"), "home.html");
    EXPECT_EQ(Saved("Port"), "8081");
}

TEST_F(StartupSettings, TheCloseSequenceStopsAtASettingsFileItCannotWrite)
{
    WriteSettings("autorun=1\n");
    CreateStarted();
    ASSERT_EQ(::unlink(SettingsPath().c_str()), 0);
    // A folder under the file's name makes the write fail even for root, whom permission bits
    // would not stop.
    ASSERT_EQ(::mkdir(SettingsPath().c_str(), 0700), 0);
    try {
        Form->Close();
        FAIL() << "the close went through";
    } catch (const EIniFileException& E) {
        EXPECT_STREQ(E.what(), ("Unable to write to " + SettingsPath()).c_str());
    }
    // The settings are written first, so their failure ends the sequence: the form stays open, no
    // startup entry is made in spite of autorun=1, and the server still answers.
    EXPECT_FALSE(Form->Closed());
    EXPECT_FALSE(Exists(AutostartEntryPath("lantanad")));
    EXPECT_EQ(ParseAnswer(Get("GET /time.htm HTTP/1.0\r\n\r\n")).StatusLine, "HTTP/1.0 200 OK");
}

TEST_F(StartupSettings, AStartupEntryThatCannotBeWrittenIsReportedAfterTheSettings)
{
    WriteSettings("autorun=1\n");
    CreateStarted();
    // With a plain file in the folder's place, no entry can be created below it.
    WriteFileBytes(Home.Config + "/autostart", "a file where the folder belongs");
    try {
        Close();
        FAIL() << "the entry was written";
    } catch (const ERegistryException& E) {
        EXPECT_STREQ(E.what(), "Failed to set data for 'lantanad'");
    }
    // The startup entry comes after the settings, so its failure leaves them saved, autorun
    // included.
    EXPECT_EQ(Saved("autorun"), "1");
    EXPECT_EQ(Saved("domain"), Form->ComboBox1->Text());
}

TEST_F(StartupSettings, AddressUpdateKeysComeAfterTheOthersInTheirOrder)
{
    WriteSettings();
    CreateStarted();
    Close();
    std::vector<std::string> keys;
    std::string content = ReadFileBytes(SettingsPath());
    for (std::size_t start = 0; start < content.size();) {
        // The key is what stands before the first "=". If the last line has no line break, find
        // gives npos: substr then takes the rest, and start jumps to the end to finish the loop.
        std::size_t end = content.find('\n', start);
        std::string line = content.substr(start, end - start);
        keys.push_back(line.substr(0, line.find('=')));
        start = end == std::string::npos ? content.size() : end + 1;
    }
    // After the eleven, each at its place among the keys added since.
    std::vector<std::string> ours;
    // Other keys may be added between these without failing the test, but the "ddns" prefix also
    // catches any new key of that group, which then has to be listed below at its place.
    for (std::size_t i = 11; i < keys.size(); ++i)
        if (keys[i] == "cafile" || keys[i].rfind("ddns", 0) == 0 || keys[i] == "ipcheckurl")
            ours.push_back(keys[i]);
    EXPECT_EQ(ours, (std::vector<std::string>{"cafile", "ddnsurl", "ddnshost", "ddnsuser", "ddnspass", "ipcheckurl"}))
        << content;
    // Keys without a value are still written, and an empty password is sealed like any other.
    EXPECT_EQ(Saved("ddnsurl"), "");
    EXPECT_TRUE(IsProtectedText(Saved("ddnspass")));
}

TEST_F(StartupSettings, AddressUpdateSettingsRoundTripWithTheirPasswordSealed)
{
    // The keys stand in another order than the one they are saved in, so reading must go by name.
    WriteSettings("ipcheckurl=http://check.invalid/\nddnspass=pa&ss\nddnsurl=http://updates.invalid/nic/update\n"
                  "ddnshost=home.example.net\nddnsuser=owner\ncafile=/etc/extra.pem\n");
    CreateStarted();
    // A plain-HTTP update address is refused at once, in the log and in the domain group.
    ASSERT_TRUE(WaitForLog("The update address http://updates.invalid/nic/update is refused: it must begin with "
                           "https://, or the password would travel in the clear"))
        << Dump();
    EXPECT_EQ(Form->NicUpdateLabel->Caption(), "ddnsurl is not https://");
    Close();
    // The refusal stops the updates only; the address is saved as the owner wrote it, so it can be
    // corrected.
    EXPECT_EQ(Saved("ddnsurl"), "http://updates.invalid/nic/update");
    EXPECT_EQ(Saved("ddnshost"), "home.example.net");
    EXPECT_EQ(Saved("ddnsuser"), "owner");
    EXPECT_EQ(Saved("ipcheckurl"), "http://check.invalid/");
    EXPECT_EQ(Saved("cafile"), "/etc/extra.pem");
    EXPECT_TRUE(IsProtectedText(Saved("ddnspass")));
    EXPECT_EQ(UnprotectText(Saved("ddnspass")), "pa&ss");
    EXPECT_EQ(ReadFileBytes(SettingsPath()).find("pa&ss"), std::string::npos);
}

TEST_F(StartupSettings, OwnKeysThatAreMissingOrUnusableReadAsTheirDefaults)
{
    // An unusable value falls back to its default: -5 and "abc" give a timeout of 60, "SSL" gives
    // "starttls", and "yes" does not turn the listing on. Blanks and case are forgiven, so " TLS "
    // and " On " count. Hexadecimal is read, 0x1e being 30, and keepalive is on for 1 alone, so 2
    // gives 0.
    struct {
        const char* File;
        int Timeout;
        const char* SmtpTls;
        int KeepAlive;
        bool Listing;
    } cases[] = {
        {"timeout=-5\nsmtptls=SSL\nkeepalive=2\nlisting=yes\ntlsport=abc\n", 60, "starttls", 0, false},
        {"timeout=abc\nsmtptls= TLS \nkeepalive=0x1\nlisting= On \n", 60, "tls", 1, true},
        {"timeout=0x1e\nsmtptls=none\nkeepalive=\nlisting=off\n", 30, "none", 0, false},
    };
    for (const auto& c : cases) {
        WriteSettings(c.File);
        CreateStarted();
        const TSettings& settings = Form->Settings;
        EXPECT_EQ(settings.Timeout, c.Timeout) << c.File;
        // The server must have received the same value as the settings, defaults included.
        EXPECT_EQ(Form->HttpServer1->Timeout, c.Timeout) << c.File;
        EXPECT_EQ(settings.SmtpTls, c.SmtpTls) << c.File;
        EXPECT_EQ(settings.KeepAlive, c.KeepAlive) << c.File;
        EXPECT_EQ(Form->HttpServer1->PersistentConnections, c.KeepAlive == 1) << c.File;
        EXPECT_EQ(settings.Listing, c.Listing) << c.File;
        // Keys the file does not hold.
        EXPECT_EQ(settings.SmtpPort, "587");
        EXPECT_EQ(settings.AcmeUrl, "https://acme-v02.api.letsencrypt.org/directory");
        // Without managed certificates there is no HTTPS port unless one is given; "abc" in the
        // first case counts as none, just as the missing key does in the others.
        EXPECT_EQ(settings.HttpsPort(), 0) << c.File;
        EXPECT_FALSE(settings.Acme);
        EXPECT_FALSE(settings.PortMap);
        Form.reset();
    }
}
