// The settings window: opened from the first tab with the program's
// values, its OK tells each wrong value under its field and applies
// nothing then; accepted values take effect at once (the next mail copy
// goes to the new relay port, a new HTTPS port is served) and the close
// saves them, secrets sealed.
#include "tests/app/view/SettingsFixture.h"

#include "app/SettingsForm.h"
#include "outbox/MailQueue.h"
#include "platform/sys/DataProtection.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Paths.h"
#include "tests/mail/SmtpPeers.h"
#include "tests/support/Pump.h"
#include "tests/support/TestCertificates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

using TSettingsWindowTest = TSettingsTest;

// Follows the window through one run: filled from the settings file, closed with an edit thrown
// away, opened again from the mail group, then shown mail reports. The reports are handed straight
// to the queue's handler, so no relay is needed.
TEST_F(TSettingsWindowTest, OpensFromTheFirstTabWithTheProgramsValuesOnSixPagesAndItsCloseBoxOnlyHidesIt)
{
    // The file is written before Open, which reads it. No tlsport is given, so that the empty
    // field for an unset value can be checked below.
    WriteSettings("smtphost=relay.test\nsmtpport=465\nsmtptls=tls\nsmtpuser=me\nsmtppass=secret\n"
                  "ddnsurl=https://dyn.test/nic/update\nddnshost=home.test\ntimeout=30\nkeepalive=1\nlisting=on\n"
                  "accesslog=access.log\n");
    Open();
    auto* button = Find<QPushButton>("SettingsButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parentWidget()->objectName(), "StatusPanel");
    EXPECT_EQ(button->text(), QString::fromUtf8("设置…"));
    // The dialog exists from the start and is only hidden, so pointers to its widgets, such as
    // pages below, stay good after it is closed.
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_FALSE(Dialog()->isVisible());

    OpenSettings();
    auto* pages = Field<QTabWidget>("SettingsPages");
    QStringList names;
    for (int i = 0; i < pages->count(); ++i)
        names << pages->widget(i)->objectName();
    // The order matters as well as the names: index 4, used further down, is ConnectionsPage.
    EXPECT_EQ(names, QStringList({"MailPage", "AddressPage", "HttpsPage", "RouterPage", "ConnectionsPage", "AccessLogPage"}));
    EXPECT_EQ(Field<QLineEdit>("SmtpHostEdit")->text(), "relay.test");
    EXPECT_EQ(Field<QLineEdit>("SmtpPortEdit")->text(), "465");
    EXPECT_EQ(Field<QComboBox>("SmtpTlsComboBox")->currentText(), "tls");
    EXPECT_EQ(Field<QLineEdit>("SmtpPassEdit")->text(), "secret");
    EXPECT_EQ(Field<QLineEdit>("DdnsHostEdit")->text(), "home.test");
    EXPECT_EQ(Field<QLineEdit>("TimeoutEdit")->text(), "30");
    EXPECT_TRUE(Field<QCheckBox>("KeepAliveCheckBox")->isChecked());
    EXPECT_TRUE(Field<QCheckBox>("ListingCheckBox")->isChecked());
    EXPECT_TRUE(Field<QCheckBox>("AccessLogCheckBox")->isChecked());
    EXPECT_EQ(Field<QLineEdit>("AccessLogEdit")->text(), "access.log");
    EXPECT_EQ(Field<QLineEdit>("TlsPortEdit")->text(), "") << "not set: the default";
    // Passwords show as the desktop's dots, never as typed.
    for (const char* secret : {"SmtpPassEdit", "DdnsPassEdit"}) {
        EXPECT_EQ(Field<QLineEdit>(secret)->echoMode(), QLineEdit::Password) << secret;
        EXPECT_TRUE(Field<QLineEdit>(secret)->styleSheet().isEmpty()) << secret;
    }
    // The access log's folder opens in the desktop's file manager: a bare name lies in the state folder.
    ShowPageOf(Field<QPushButton>("OpenLogFolderButton"));
    Click(Field<QPushButton>("OpenLogFolderButton"));
    // back() on an empty vector is undefined, so the test stops here if the click opened nothing.
    ASSERT_FALSE(Opened.empty());
    EXPECT_EQ(Opened.back(), "file://" + StateDirectory() + "/");
    // The button goes by the text in the field, without OK: logs/site.log under the home folder
    // opens logs/.
    Type("AccessLogEdit", QString::fromStdString(Home.Root + "/logs/site.log"));
    Click(Field<QPushButton>("OpenLogFolderButton"));
    EXPECT_EQ(Opened.back(), "file://" + Home.Root + "/logs/");

    // A typed value that is not accepted changes nothing.
    Type("SmtpHostEdit", "other.test");
    Dialog()->close();
    PumpFor(20);
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_FALSE(Application->Terminated());
    // The typed other.test never reached the settings, since only OK applies the fields.
    EXPECT_EQ(Form->Settings.SmtpHost, "relay.test");

    // The mail group's button opens the relay's page, with the values in force.
    Field<QTabWidget>("SettingsPages")->setCurrentIndex(4);
    // Another page was put in front just before, so finding MailPage there is the button's doing.
    // The host field reads relay.test again because opening refills the fields and drops the
    // abandoned text.
    Click(Find<QToolButton>("MailRelayButton"));
    PumpFor(20);
    ASSERT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(pages->currentWidget()->objectName(), "MailPage");
    EXPECT_EQ(Field<QLineEdit>("SmtpHostEdit")->text(), "relay.test");

    // The last copy's outcome: in words under the log and on the page, at a glance on the button.
    struct {
        // Given is what the queue would report, Report the full sentence expected in the tooltips,
        // Status the short line under the log, and Colour the button's text: red for failed or
        // held, olive while a retry is due.
        TMailReport Given;
        const char* Report;
        QString Status;
        QColor Colour;
    } outcomes[] = {
        {CopyFailed("20261224101500", "550 5.1.1 no such user"),
         "Mail copy of 20261224101500: failed: 550 5.1.1 no such user", "Mail: failed: 550 5.1.1 no such user",
         QColor(255, 0, 0)},
        {CopyHeld("20261224101501", "535 5.7.8 bad password"),
         "Mail copy of 20261224101501: held until the relay settings change: 535 5.7.8 bad password",
         "Mail: held: 535 5.7.8 bad password", QColor(255, 0, 0)},
        {CopyWillRetry("20261224101502", "5 min", "451 greylisted"),
         "Mail copy of 20261224101502: will retry in 5 min: 451 greylisted", "Mail: will retry in 5 min: 451 greylisted",
         QColor(128, 128, 0)},
        // The kind decides, whatever words the server's reply holds.
        {CopyHeld("20261224101503", "535 5.7.8: will retry in 5 min"),
         "Mail copy of 20261224101503: held until the relay settings change: 535 5.7.8: will retry in 5 min",
         "Mail: held: 535 5.7.8: will retry in 5 min", QColor(255, 0, 0)},
    };
    for (const auto& o : outcomes) {
        Form->MailQueue1->OnReport(o.Given);
        PumpFor(20);
        EXPECT_EQ(Find<QLabel>("MailStatusLabel")->text(), o.Status);
        EXPECT_EQ(Field<QLabel>("LastOutcomeLabel")->toolTip(), o.Report);
        EXPECT_EQ(Find<QToolButton>("MailRelayButton")->toolTip(), o.Report);
        EXPECT_EQ(Find<QToolButton>("MailRelayButton")->palette().color(QPalette::ButtonText), o.Colour) << o.Report;
    }
}

// Two rounds with the same open window: first a wrong value in nearly every field, then just
// enough corrections for OK to accept the lot.
TEST_F(TSettingsWindowTest, OkTellsEachWrongValueUnderItsFieldAndAppliesNone)
{
    TScratchFolder folder;
    std::filesystem::create_directories(folder.Path() + "/one");
    std::filesystem::create_directories(folder.Path() + "/other");
    // Two separately made pairs, so that the certificate of one with the key of the other is a
    // readable but mismatched pair.
    TTestCertificates one = MakeTestCertificates(folder.Path() + "/one");
    TTestCertificates other = MakeTestCertificates(folder.Path() + "/other");
    // Known values to start from: if OK applied anything in the first round, 587 or 60 would have
    // changed.
    WriteSettings("smtpport=587\ntimeout=60\n");
    Open();
    OpenSettings();
    struct {
        // Stem names the label that ProblemOf looks up, so "SmtpHost" leads to SmtpHostProblem.
        // Problem is a part of the expected text, and an empty one means that no message may show:
        // the mismatched pair is told under the certificate and not again under the key.
        const char* Edit;
        QString Typed;
        const char* Stem;
        QString Problem;
    } cases[] = {
        {"SmtpHostEdit", "two words", "SmtpHost", "Not a host name or address"},
        {"SmtpPortEdit", "70000", "SmtpPort", "A port from 1 to 65535"},
        {"CaFileEdit", "/no/such.pem", "CaFile", "No such file"},
        {"DdnsUrlEdit", "http://dyn.test/nic/update", "DdnsUrl", "Must begin with https://"},
        {"DdnsHostEdit", "", "DdnsHost", "Name the host"},
        {"IpCheckUrlEdit", "ftp://ip.test/", "IpCheckUrl", "Must begin with https://"},
        {"TlsPortEdit", QString::number(Port), "TlsPort", "The site's plain port is"},
        {"TlsCertEdit", QString::fromStdString(one.CertFile), "TlsCert", "Not a pair"},
        {"TlsKeyEdit", QString::fromStdString(other.KeyFile), "TlsKey", ""},
        {"AcmeEmailEdit", "not a mailbox", "AcmeEmail", "Not a mailbox"},
        {"AcmeUrlEdit", "https://", "AcmeUrl", "https:// directory"},
        {"TimeoutEdit", "-5", "Timeout", "Seconds"},
    };
    for (const auto& c : cases)
        Type(c.Edit, c.Typed);
    // Ticking these boxes is what makes their fields count: the mailbox and directory address are
    // checked for the first, the file name for the second.
    Check("AcmeCheckBox", true);
    Check("AccessLogCheckBox", true);
    Type("AccessLogEdit", "");
    PressOk();

    ASSERT_TRUE(Dialog()->isVisible()) << "the window stays open while a value is wrong";
    for (const auto& c : cases) {
        // Every text contains the empty string, so a case that expects no message needs an exact
        // comparison.
        if (c.Problem.isEmpty())
            EXPECT_EQ(ProblemOf(c.Stem), "") << c.Stem;
        else
            EXPECT_TRUE(ProblemOf(c.Stem).contains(c.Problem)) << c.Stem << ": " << ProblemOf(c.Stem).toStdString();
    }
    EXPECT_TRUE(ProblemOf("AccessLog").contains("Name the file")) << ProblemOf("AccessLog").toStdString();
    // Typing into AccessLogEdit left that field's page in front, so MailPage is there only because
    // OK brought it.
    EXPECT_EQ(Field<QTabWidget>("SettingsPages")->currentWidget()->objectName(), "MailPage")
        << "the first page with a problem comes to the front";
    EXPECT_EQ(Form->Settings.SmtpPort, "587");
    EXPECT_EQ(Form->Settings.Timeout, 60);
    EXPECT_FALSE(Form->Settings.Acme);

    // Mended values clear their lines; a pair of one certificate is accepted.
    Type("SmtpHostEdit", "");
    // Not every wrong text is replaced in this round. DdnsHostEdit stays empty, which is fine once
    // the update address is empty too, and the two ACME fields keep their bad texts, which no
    // longer matter once the box is unticked.
    Type("SmtpPortEdit", "2525");
    Type("CaFileEdit", QString::fromStdString(one.CaFile));
    Type("DdnsUrlEdit", "");
    Type("IpCheckUrlEdit", "");
    Type("TlsPortEdit", "0");
    // TlsCertEdit still holds the first pair's certificate, so changing the key alone makes the
    // pair match.
    Type("TlsKeyEdit", QString::fromStdString(one.KeyFile));
    Check("AcmeCheckBox", false);
    Type("TimeoutEdit", "15");
    Check("AccessLogCheckBox", false);
    PressOk();
    EXPECT_FALSE(Dialog()->isVisible());
    // ProblemOf goes by each label's own hidden flag, so a message left standing would be found
    // even though the window is closed.
    for (const auto& c : cases)
        EXPECT_EQ(ProblemOf(c.Stem), "") << c.Stem;
    EXPECT_EQ(Form->Settings.SmtpPort, "2525");
    EXPECT_EQ(Form->Settings.Timeout, 15);
    // The new limit must reach the running server, not just the settings record.
    EXPECT_EQ(Form->HttpServer1->Timeout, 15);
    EXPECT_EQ(Form->Settings.TlsCert, one.CertFile);
}

// One run changes the relay port, then the HTTPS port, then the certificate, and checks each
// against live sockets before closing the form and reading the saved file.
TEST_F(TSettingsWindowTest, AcceptedValuesTakeEffectAtOnceAndTheCloseSavesThemWithSecretsSealed)
{
    TScratchFolder folder;
    TTestCertificates certs = MakeTestCertificates(folder.Path());
    // The relay listens on 2525 while the settings start with 2526, so a copy can arrive here only
    // after the typed port is in force.
    TSmtpServer relay("", "", 2525);
    WriteSettings("smtphost=127.0.0.1\nsmtpport=2526\nsmtptls=none\ntlsport=0\n");
    Open();
    // Port 8443 must be free beforehand, or the later check that HTTPS opened would prove nothing.
    ASSERT_FALSE(Listening(8443));

    OpenSettings();
    Type("SmtpPortEdit", "2525");
    Type("SmtpPassEdit", "typed secret");
    Type("TlsPortEdit", "8443");
    Type("TlsCertEdit", QString::fromStdString(certs.CertFile));
    Type("TlsKeyEdit", QString::fromStdString(certs.KeyFile));
    PressOk();
    ASSERT_FALSE(Dialog()->isVisible());

    // The next copy takes the new port; HTTPS is served without a restart.
    TOutboxCopy copy;
    copy.Submission = "20270101120000";
    copy.VisitorEmail = "visitor@example.test";
    copy.Company = "Settings";
    copy.MessageId = "<settings.1@localhost>";
    copy.Body = {"a copy after the port changed"};
    // Queued after OK, so that this copy is sent with the new settings.
    Form->MailQueue1->Add(copy);
    EXPECT_TRUE(PumpUntil([&] { return !relay.Message(1).empty(); }, 15000)) << Form->DisplayMemo->Lines().Text();
    EXPECT_NE(relay.Message(1).find("a copy after the port changed"), std::string::npos);
    EXPECT_TRUE(PumpUntil([] { return Listening(8443); }));
    // Only the beginning is compared, as the rest of the line varies from run to run; the same
    // goes for the certificate's date below.
    EXPECT_TRUE(PumpUntil([&] { return Find<QLabel>("MailStatusLabel")->text().startsWith("Mail: last copy sent "); }))
        << Find<QLabel>("MailStatusLabel")->text().toStdString();
    EXPECT_TRUE(Find<QLabel>("HttpsStatusLabel")->text().startsWith("HTTPS: certificate valid until "))
        << Find<QLabel>("HttpsStatusLabel")->text().toStdString();

    // A port changed again moves the HTTPS port at once.
    OpenSettings();
    Type("TlsPortEdit", "8444");
    PressOk();
    // Both conditions must hold together: the new port is open and the old one is no longer
    // served.
    EXPECT_TRUE(PumpUntil([] { return Listening(8444) && !Listening(8443); }));

    // Another pair on the same port is taken at once: the port opens again with it.
    std::filesystem::create_directories(folder.Path() + "/renewed");
    TTestCertificates renewed = MakeTestCertificates(folder.Path() + "/renewed");
    // With the port number unchanged, Listening(8444) is true before and after and cannot show a
    // reopening. The number of log lines announcing the port can: each search starts one character
    // past the last hit, so every announcement is counted once.
    auto opened = [&] {
        std::string log = Form->DisplayMemo->Lines().Text();
        std::size_t count = 0;
        for (std::size_t at = log.find("HTTPS is waiting for connections on port 8444"); at != std::string::npos;
             at = log.find("HTTPS is waiting for connections on port 8444", at + 1))
            ++count;
        return count;
    };
    // Taken before OK. One announcement so far must become exactly two; a third would mean that
    // the port was opened again needlessly.
    std::size_t before = opened();
    OpenSettings();
    Type("TlsCertEdit", QString::fromStdString(renewed.CertFile));
    Type("TlsKeyEdit", QString::fromStdString(renewed.KeyFile));
    PressOk();
    EXPECT_TRUE(PumpUntil([&] { return opened() == before + 1 && Listening(8444); })) << Form->DisplayMemo->Lines().Text();

    // Closing the form writes the settings, so Saved, which reads the file, is of use only from
    // here on.
    Form->Close();
    EXPECT_EQ(Saved("smtpport"), "2525");
    EXPECT_EQ(Saved("tlsport"), "8444");
    EXPECT_EQ(Saved("tlscert"), renewed.CertFile);
    std::string sealed = Saved("smtppass");
    // The stored password must be in sealed form and must still open to what was typed.
    EXPECT_TRUE(IsProtectedText(sealed)) << sealed;
    EXPECT_EQ(UnprotectText(sealed), "typed secret");
    // Saved gives "<absent>" for a missing key, so the empty result shows that the key was written
    // with an empty value.
    EXPECT_EQ(Saved("ddnsurl"), "");
}

// The file dialogs are the toolkit's own: the test answers them as the
// owner would, by choosing and accepting.
TEST_F(TSettingsWindowTest, TheChoosersPutTheChosenFolderOrFileIntoTheirFields)
{
    // The folder must exist: choose tells folders from files with isDir, and a missing one would
    // be typed in as a file name.
    const std::string other = Home.Root + "/other-site";
    std::filesystem::create_directories(other);
    const std::string cert = Home.Root + "/site.pem";
    WriteFileBytes(cert, "not checked before OK");
    Open();
    // Clicks the button, answers the file dialog that comes up and returns its title. The title
    // stays empty if no dialog was seen, which fails the caller's comparison.
    auto choose = [&](QWidget* Button, const std::string& Path) {
        std::string title;
        // Tried until the dialog goes: it takes a file only once it has listed its folder.
        QTimer answer;
        // The handler holds references to title and Path; it ends with the timer, which is local
        // to this call, so they cannot dangle.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(top);
                if (!dialog || !dialog->isVisible())
                    continue;
                title = dialog->windowTitle().toStdString();
                QFileInfo chosen(QString::fromStdString(Path));
                if (chosen.isDir()) {
                    dialog->setDirectory(chosen.absoluteFilePath());
                    // accept is a protected slot, so it is called by name. Queued, it runs from
                    // the event loop after this handler has returned.
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                } else if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                    // The field is found by the object name it has in Qt's own dialog. The full
                    // path and Return stand for the owner's typing; if the dialog is still there
                    // at the next tick, they are repeated.
                    name->setText(chosen.absoluteFilePath());
                    QTest::keyClick(name, Qt::Key_Return);
                }
            }
        });
        // The timer runs before the click, so that it can answer even if the click does not return
        // until the dialog is closed.
        answer.start(50);
        Click(Button);
        PumpFor(50);
        return title;
    };
    EXPECT_EQ(choose(Find<QPushButton>("DocDirChooser"), other), "选择文件夹");
    // A chosen folder gets a closing slash in its field, while the chosen file below is taken over
    // exactly as it is.
    EXPECT_EQ(Form->DocDirEdit->Text(), other + "/");
    OpenSettings();
    // The chooser sits with its field on a tab page, which must be in front before the button can
    // be clicked.
    ShowPageOf(Field<QLineEdit>("TlsCertEdit"));
    EXPECT_EQ(choose(Field<QPushButton>("TlsCertEditChooser"), cert), "选择文件");
    EXPECT_EQ(Field<QLineEdit>("TlsCertEdit")->text().toStdString(), cert);
}
