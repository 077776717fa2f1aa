// Field texts longer than their fields: cut with an ellipsis while nobody
// types in them, and shown whole as the tip.
#include "tests/app/view/WindowFixture.h"

#include "app/view/ElidingLineEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QToolTip>

using TLongTextTest = TWindowTest;

TEST_F(TLongTextTest, ALongFieldTextIsCutWithAnEllipsisAndShownWholeAsItsTip)
{
    Open();
    const QString mailbox = "owner@lantana.invalid";
    Form->Edit2->SetText(mailbox.toStdString());
    auto* email = Find<TElidingLineEdit>("Edit2");
    ASSERT_EQ(email->text(), mailbox);
    EXPECT_FALSE(email->TextFits());
    QString shown = email->ShownText();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(mailbox.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_GE(shown.size(), 8) << "as much of the text as fits is shown";
    EXPECT_EQ(email->Tip(), mailbox);
    QPoint inside(4, 4);
    QHelpEvent help(QEvent::ToolTip, inside, email->mapToGlobal(inside));
    QApplication::sendEvent(email, &help);
    EXPECT_EQ(QToolTip::text(), mailbox);
    QToolTip::hideText();

    // The suffix box's tip keeps its hint below the whole text.
    auto* suffix = Find<QComboBox>("ComboBox1");
    auto* typed = dynamic_cast<TElidingLineEdit*>(suffix->lineEdit());
    ASSERT_NE(typed, nullptr);
    EXPECT_FALSE(typed->TextFits());
    EXPECT_EQ(typed->Tip(), suffix->currentText() + "\n" + suffix->toolTip());

    // A text that fits is shown as it is, with no tip of its own.
    auto* dns = Find<TElidingLineEdit>("Edit1");
    EXPECT_TRUE(dns->TextFits());
    EXPECT_EQ(dns->ShownText(), dns->text());
    EXPECT_EQ(dns->Tip(), "");

    // What the owner types replaces the text whole.
    TypeInto(email, "me@example.invalid");
    EXPECT_EQ(Form->Edit2->Text(), "me@example.invalid");
}
