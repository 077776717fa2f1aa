// The widgets follow their models, and what the user does goes to them.
#include "tests/app/view/WindowFixture.h"

#include "app/view/MainWindowView.h"
#include "tests/support/Pump.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>

#include <random>

namespace {

using TBindingTest = TWindowTest;

TEST_F(TBindingTest, EditsCheckBoxesComboBoxAndTabsGoBothWays)
{
    Open();
    auto* name = Find<QLineEdit>("Edit4");
    TypeInto(name, "someone");
    EXPECT_EQ(Form->Edit4->Text(), "someone");
    Form->Edit1->SetText("127.0.0.9");
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "127.0.0.9");
    Form->Edit2->SetEnabled(false);
    EXPECT_FALSE(Find<QLineEdit>("Edit2")->isEnabled());

    Click(Find<QCheckBox>("DisplayHeaderCheckBox"));
    EXPECT_TRUE(Form->DisplayHeaderCheckBox->Checked());
    Form->automincheckbox->SetChecked(true);
    EXPECT_TRUE(Find<QCheckBox>("automincheckbox")->isChecked());

    auto* suffix = Find<QComboBox>("ComboBox1");
    QTest::keyClick(suffix, Qt::Key_Down);
    EXPECT_EQ(Form->ComboBox1->Text(), Form->ComboBox1->Items()[1]);
    EXPECT_EQ(Form->ComboBox1->ItemIndex(), 1);
    TypeInto(suffix->lineEdit(), "typed.example");
    EXPECT_EQ(Form->ComboBox1->Text(), "typed.example");
    EXPECT_EQ(Form->ComboBox1->ItemIndex(), -1);
    EXPECT_EQ(suffix->count(), 2);
    Form->ComboBox1->SetText(Form->ComboBox1->Items()[0]);
    EXPECT_EQ(suffix->currentText().toStdString(), Form->ComboBox1->Items()[0]);

    auto* pages = Find<QTabWidget>("PageControl1");
    QTabBar* tabs = pages->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(Form->PageControl1->ActivePage(), Form->TabSheet2);
    Form->PageControl1->SetActivePage(Form->TabSheet3);
    EXPECT_EQ(pages->currentIndex(), 2);
}

// Each block of the document is one line of the model, whatever the
// model is told: appends, inserts, deletes, changes, batches small and
// large, lines holding characters that would end a block, and changes
// made while the memo is hidden.
TEST(MemoBinding, DocumentFollowsEveryChangeOfTheLines)
{
    TForm form;
    auto* memo = new TMemo(&form);
    memo->Name = "Memo";
    memo->SetParent(&form);
    memo->SetAlign(alClient);
    TMainWindowView view(form, true);
    auto* editor = view.Window()->findChild<QPlainTextEdit*>("Memo");
    ASSERT_NE(editor, nullptr);
    TStrings& lines = memo->Lines();

    auto expectSame = [&](int Step) {
        QTextDocument* document = editor->document();
        ASSERT_EQ(document->blockCount(), std::max(lines.Count(), 1)) << "step " << Step;
        for (int i = 0; i < lines.Count(); ++i) {
            QString expected = QString::fromStdString(lines[i]).replace(QChar::ParagraphSeparator, QChar::ReplacementCharacter);
            ASSERT_EQ(document->findBlockByNumber(i).text(), expected) << "step " << Step << " line " << i;
        }
    };
    const std::string texts[] = {"plain", "", "two\r\nlines", "para\xE2\x80\xA9graph", "中文", "trailing\n"};
    std::mt19937 random(7);
    auto pick = [&](int Limit) { return static_cast<int>(random() % static_cast<unsigned>(Limit)); };
    for (int step = 0; step < 600; ++step) {
        const std::string& text = texts[pick(6)];
        switch (pick(10)) {
        case 0:
        case 1:
            lines.Add(text);
            break;
        case 2:
            lines.Insert(pick(lines.Count() + 1), text);
            break;
        case 3:
        case 4:
            if (lines.Count() > 0)
                lines.Delete(pick(lines.Count()));
            break;
        case 5:
            if (lines.Count() > 0)
                lines.Put(pick(lines.Count()), text);
            break;
        case 6:
            lines.BeginUpdate();
            while (lines.Count() > 3)
                lines.Delete(0);
            lines.Add(text);
            lines.EndUpdate();
            EXPECT_TRUE(editor->updatesEnabled());
            break;
        case 7:
            if (pick(4) == 0)
                lines.Clear();
            else
                lines.SetText(text + "\r\nmore");
            break;
        case 8: {
            std::string many;
            for (int i = pick(150); i > 0; --i)
                many += text + "\n";
            lines.BeginUpdate();
            lines.Insert(pick(lines.Count() + 1), many);
            lines.EndUpdate();
            break;
        }
        case 9:
            memo->SetVisible(!memo->Visible());
            break;
        }
        if (memo->Visible())
            expectSame(step);
    }
    memo->SetVisible(true);
    expectSame(-1);
}

TEST(MemoBinding, TypedTextBecomesTheLines)
{
    TForm form;
    auto* memo = new TMemo(&form);
    memo->Name = "Memo";
    memo->SetParent(&form);
    memo->Lines().Add("first");
    TMainWindowView view(form, true);
    auto* editor = view.Window()->findChild<QPlainTextEdit*>("Memo");
    ASSERT_NE(editor, nullptr);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " line");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "second");
    EXPECT_EQ(memo->Lines().Lines(), (std::vector<std::string>{"first line", "second"}));
    // And the model's next line lands after them.
    memo->Lines().Add("third");
    EXPECT_EQ(editor->toPlainText(), "first line\nsecond\nthird");
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(memo->Lines().Count(), 0);
}

TEST_F(TBindingTest, LogShowsTheLastLinesAndScrollsToTheNewest)
{
    Open();
    auto* log = Find<QPlainTextEdit>("DisplayMemo");
    for (int i = 1; i <= 150; ++i)
        Form->AppendLogLine("line " + std::to_string(i));
    PumpFor(20);
    QTextDocument* document = log->document();
    ASSERT_EQ(document->blockCount(), 101);
    EXPECT_EQ(document->firstBlock().text(), "line 50");
    EXPECT_EQ(document->lastBlock().text(), "line 150");
    EXPECT_EQ(log->textCursor().blockNumber(), 100);
    EXPECT_GT(log->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(log->viewport()->rect().contains(log->cursorRect()));
}

} // namespace
