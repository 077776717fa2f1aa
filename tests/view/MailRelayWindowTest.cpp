// The relay settings' window: opened from the mail group, showing the
// settings, hidden again by its close box without ending the program; the
// mail group and the window tell the last copy's outcome.
#include "tests/view/WindowFixture.h"

#include "app/MailRelayForm.h"
#include "feedback/MailQueue.h"
#include "tests/support/Pump.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

using TMailRelayWindowTest = TWindowTest;

TEST_F(TMailRelayWindowTest, TheMailGroupOpensTheRelaySettingsAndTheirCloseBoxOnlyHidesThem)
{
    // These lines are added to the fixture's own settings, and must be on disk before Open creates
    // the form.
    WriteSettings("smtphost=relay.test\nsmtpport=465\nsmtptls=tls\nsmtpuser=me\nsmtppass=secret\n");
    Open();
    auto* button = Find<QToolButton>("MailRelayButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parentWidget()->objectName(), "GroupBox3");
    EXPECT_TRUE(button->isVisible());
    QWidget* dialog = View->Dialog("MailRelayForm");
    ASSERT_NE(dialog, nullptr);
    // The dialog exists from the start, only hidden, so its widgets can be looked up before the
    // button is used.
    EXPECT_FALSE(dialog->isVisible());

    Click(button);
    PumpFor(20);
    ASSERT_TRUE(dialog->isVisible());
    // The edits are looked up under the dialog, not under the main window.
    auto field = [&](const char* Name) { return dialog->findChild<QLineEdit*>(Name); };
    EXPECT_EQ(field("SmtpHostEdit")->text(), "relay.test");
    EXPECT_EQ(field("SmtpPortEdit")->text(), "465");
    EXPECT_EQ(dialog->findChild<QComboBox*>("SmtpTlsComboBox")->currentText(), "tls");
    // In this mode the line edit shows mask characters instead of the stored password.
    EXPECT_EQ(field("SmtpPassEdit")->echoMode(), QLineEdit::Password);
    TypeInto(field("SmtpHostEdit"), "other.test");
    EXPECT_EQ(Form->MailRelayForm1->SmtpHostEdit->Text(), "other.test");

    // Closing a window could also end the program, so the main window, the application and the
    // form are each checked to be still running.
    dialog->close();
    PumpFor(20);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_FALSE(Application->Terminated());
    EXPECT_FALSE(Form->Closed());

    // Calling the handler directly stands in for a finished delivery, so no mail server is needed.
    // The one report must reach the button's tooltip, its text colour and the dialog's label.
    Form->MailQueue1->OnReport("Mail copy of 20261224101500: failed: 550 5.1.1 no such user");
    PumpFor(20);
    EXPECT_EQ(button->toolTip(), "Mail copy of 20261224101500: failed: 550 5.1.1 no such user");
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
    EXPECT_EQ(dialog->findChild<QLabel*>("LastOutcomeLabel")->text(),
              "Mail copy of 20261224101500: failed: 550 5.1.1 no such user");
}
