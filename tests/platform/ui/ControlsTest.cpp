/*
 * Checks the controls without a view: a setter changes the value, tells subscribers and, for some
 * values, fires an event. TNotices takes the place of a view and records what it is told in order.
 * The tests compare whole sequences, so a notice that is missing, doubled or out of order fails
 * them. Where one object goes before another that refers to it, they also check that the reference
 * is cleared.
 */
#include "platform/ui/Controls.h"
#include "platform/sys/Shell.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The notices a view would get from one control; it leaves when it goes
// first, and forgets the control when the control goes first.
struct TNotices {
    explicit TNotices(TControl& Control) : FControl(&Control)
    {
        // The callback holds this object's address, so the object must stay where it is until it
        // unsubscribes; hence no copies below.
        FId = Control.Subscribe([this](const TChange& Change) {
            Seen.push_back(Change);
            // Once the control is gone, the destructor must not call Unsubscribe on it.
            if (Change.Kind == TChangeKind::Destroyed)
                FControl = nullptr;
        });
    }
    ~TNotices()
    {
        if (FControl)
            FControl->Unsubscribe(FId);
    }
    TNotices(const TNotices&) = delete;
    TNotices& operator=(const TNotices&) = delete;

    std::vector<TChangeKind> Kinds() const
    {
        std::vector<TChangeKind> kinds;
        for (const TChange& change : Seen)
            kinds.push_back(change.Kind);
        return kinds;
    }
    std::vector<TChange> Seen;

private:
    TControl* FControl;
    int FId = 0;
};

using K = TChangeKind;

TEST(Controls, ValuesChangeWithOneNoticeAndTheirEvent)
{
    TComponent form;
    auto* edit = new TEdit(&form);
    auto* check = new TCheckBox(&form);
    TNotices editNotices(*edit), checkNotices(*check);
    std::vector<TObject*> changes, clicks;
    edit->OnChange = [&](TObject* Sender) { changes.push_back(Sender); };
    check->OnClick = [&](TObject* Sender) { clicks.push_back(Sender); };

    // Setting a value a second time is silent: the repeated text, enabled state and check mark
    // below add neither notice nor event.
    edit->SetText("8080");
    edit->SetText("8080");
    edit->SetEnabled(false);
    edit->SetEnabled(false);
    edit->SetReadOnly(true);
    edit->SetPasswordChar('*');
    edit->SetHint("the port");
    check->SetChecked(true);
    check->SetChecked(true);
    check->SetChecked(false);
    check->SetCaption("显示网页标题信息");

    EXPECT_EQ(editNotices.Kinds(), (std::vector<K>{K::Text, K::Enabled, K::ReadOnly, K::PasswordChar, K::Hint}));
    EXPECT_EQ(changes, std::vector<TObject*>{edit});
    EXPECT_EQ(edit->Text(), "8080");
    EXPECT_EQ(checkNotices.Kinds(), (std::vector<K>{K::Checked, K::Checked, K::Caption}));
    // OnClick fires for checking and for unchecking from code, twice here; the caption has a
    // notice but no such event.
    EXPECT_EQ(clicks, (std::vector<TObject*>{check, check}));
    EXPECT_EQ(check->Caption(), "显示网页标题信息");
}

TEST(Controls, AComboBoxSelectsTheItemItsTextNames)
{
    TComboBox combo(nullptr);
    TNotices notices(combo);
    int changes = 0;
    combo.OnChange = [&](TObject*) { ++changes; };
    combo.Items().Add("first.example");
    // A combo box takes an added text as one item whatever line ends it holds, unlike a memo.
    combo.Items().Add("second.example\r\nstays one item");
    EXPECT_EQ(combo.Items().Count(), 2);

    combo.SetText("second.example\r\nstays one item");
    EXPECT_EQ(combo.ItemIndex(), 1);
    // No item has this text, so the selection falls to -1.
    combo.SetText("typed.example");
    EXPECT_EQ(combo.ItemIndex(), -1);
    combo.SetItemIndex(0);
    EXPECT_EQ(combo.Text(), "first.example");
    // An index past the end clears the selection but leaves the text as it was.
    combo.SetItemIndex(7);
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(combo.Text(), "first.example");
    // The text changed three times, by the two SetText calls and by selecting item 0. Clearing the
    // selection changes no text and so does not count.
    EXPECT_EQ(changes, 3);
    // Setting the text tells of Text before ItemIndex, and selecting an item tells of them the
    // other way round.
    EXPECT_EQ(notices.Kinds(), (std::vector<K>{K::StringInserted, K::StringInserted, K::Text, K::ItemIndex, K::Text,
                                               K::ItemIndex, K::ItemIndex, K::Text, K::ItemIndex}));
}

TEST(Controls, MemoLinesSplitAddedTextAtEveryLineEnd)
{
    TMemo memo(nullptr);
    TNotices notices(memo);
    // Updates nest: the inner pair gives no notice, and the end is told when the outer one closes.
    memo.Lines().BeginUpdate();
    memo.Lines().BeginUpdate();
    memo.Lines().Add("one\r\ntwo\nthree\rfour");
    // A line end at the end of added text opens one more, empty line, so this adds "five" and "".
    memo.Lines().Add("five\r\n");
    memo.Lines().EndUpdate();
    memo.Lines().Delete(0);
    memo.Lines().EndUpdate();
    memo.ScrollCaret();
    EXPECT_EQ(memo.Lines().Lines(), (std::vector<std::string>{"two", "three", "four", "five", ""}));
    // Each line is followed by CR LF, the last one too, so the empty line shows up as a second CR
    // LF.
    EXPECT_EQ(memo.Lines().Text(), "two\r\nthree\r\nfour\r\nfive\r\n\r\n");

    std::vector<std::pair<K, int>> seen;
    for (const TChange& change : notices.Seen)
        seen.emplace_back(change.Kind, change.Index);
    // Line notices carry the line's index at that moment, counting from 0; the others carry -1.
    EXPECT_EQ(seen, (std::vector<std::pair<K, int>>{{K::StringsUpdateBegin, -1},
                                                    {K::StringInserted, 0},
                                                    {K::StringInserted, 1},
                                                    {K::StringInserted, 2},
                                                    {K::StringInserted, 3},
                                                    {K::StringInserted, 4},
                                                    {K::StringInserted, 5},
                                                    {K::StringDeleted, 0},
                                                    {K::StringsUpdateEnd, -1},
                                                    {K::ScrollCaret, -1}}));

    notices.Seen.clear();
    // Here a final line end closes the last line and adds no empty one, unlike in Add: "a\nb\r\n"
    // gives two lines.
    memo.Lines().SetText("a\nb\r\n");
    EXPECT_EQ(memo.Lines().Lines(), (std::vector<std::string>{"a", "b"}));
    memo.Lines().Put(1, "b");
    memo.Lines().Put(1, "B");
    memo.Lines().Clear();
    memo.Lines().Clear();
    EXPECT_EQ(memo.Lines().Text(), "");
    // Putting the same text and clearing an empty memo are silent, so five calls give three
    // notices.
    EXPECT_EQ(notices.Kinds(), (std::vector<K>{K::StringsReset, K::StringChanged, K::StringsReset}));

    try {
        memo.Lines().Delete(5);
        FAIL() << "no exception";
    } catch (const EStringListError& E) {
        EXPECT_EQ(E.Message, "List index out of bounds (5)");
    }
}

TEST(Controls, ChildrenFollowTheirParentAndPages)
{
    TComponent form;
    auto* pages = new TPageControl(&form);
    auto* first = new TTabSheet(&form);
    auto* second = new TTabSheet(&form);
    auto* label = new TLabel(&form);
    first->SetParent(pages);
    second->SetParent(pages);
    label->SetParent(first);
    EXPECT_EQ(pages->Pages(), (std::vector<TTabSheet*>{first, second}));
    EXPECT_EQ(first->Controls(), std::vector<TControl*>{label});
    // Adding pages does not make any of them active.
    EXPECT_EQ(pages->ActivePageIndex(), -1);

    TNotices notices(*pages);
    int changes = 0;
    pages->OnChange = [&](TObject*) { ++changes; };
    pages->SetActivePage(second);
    EXPECT_EQ(pages->ActivePageIndex(), 1);
    auto* stray = new TTabSheet(&form);
    pages->SetActivePage(stray); // not one of its pages
    EXPECT_EQ(pages->ActivePage(), second);
    // Deleting the active page clears the selection and gives a notice but no OnChange, which is
    // why three notices stand against two changes below.
    delete second; // the active page goes
    EXPECT_EQ(pages->ActivePage(), nullptr);
    EXPECT_EQ(pages->Pages(), std::vector<TTabSheet*>{first});
    pages->SetActivePage(first);
    EXPECT_EQ(pages->ActivePageIndex(), 0);
    EXPECT_EQ(notices.Kinds(), (std::vector<K>{K::ActivePage, K::ActivePage, K::ActivePage}));
    EXPECT_EQ(changes, 2);

    // The label inside the page outlives it and merely loses its parent.
    delete first;
    EXPECT_EQ(label->Parent(), nullptr);
    EXPECT_EQ(pages->ActivePage(), nullptr);
}

TEST(Controls, ClicksReachTheirHandlers)
{
    TComponent form;
    auto* button = new TSpeedButton(&form);
    auto* image = new TImage(&form);
    auto* item = new TMenuItem(&form);
    auto* icon = new TantTaskbarIcon(&form);
    std::vector<TObject*> clicked;
    auto record = [&](TObject* Sender) { clicked.push_back(Sender); };
    button->Click(); // no handler: nothing
    button->OnClick = record;
    image->OnClick = record;
    item->OnClick = record;
    icon->OnClick = record;
    button->Click();
    image->Click();
    item->Click();
    icon->Click();
    EXPECT_EQ(clicked, (std::vector<TObject*>{button, image, item, icon}));

    // The link opens its URL through the shell, so an opener is put in place that records the
    // address.
    auto* link = new TcwHyperLink(&form);
    link->URL = "http://127.0.0.1/home";
    std::vector<std::string> opened;
    TShellOpener previous = SetShellOpener([&](const std::string& Address) { opened.push_back(Address); });
    link->Click();
    SetShellOpener(previous);
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1/home"});
    // Nothing here set these two, so they are the link's own defaults.
    EXPECT_TRUE(link->Font().Underline);
    EXPECT_EQ(link->Cursor(), crHandPoint);
}

TEST(Controls, TheTrayIconKeeps63CharactersOfItsHintAndForgetsAGoneMenu)
{
    TComponent form;
    auto* icon = new TantTaskbarIcon(&form);
    icon->SetHint("Lantana V1.0");
    EXPECT_EQ(icon->Hint(), "Lantana V1.0");
    icon->SetHint(std::string(70, 'h'));
    EXPECT_EQ(icon->Hint(), std::string(63, 'h'));
    // This character takes three bytes in UTF-8. The limit counts characters, so 63 * 3 = 189 of
    // the 210 bytes must stay and none is cut in half.
    std::string chinese;
    for (int i = 0; i < 70; ++i)
        chinese += "网";
    icon->SetHint(chinese);
    EXPECT_EQ(icon->Hint(), chinese.substr(0, 63 * 3));

    auto* menu = new TPopupMenu(&form);
    auto* show = new TMenuItem(&form);
    auto* exit = new TMenuItem(&form);
    show->SetParent(menu);
    exit->SetParent(menu);
    EXPECT_EQ(menu->Items(), (std::vector<TMenuItem*>{show, exit}));
    icon->SetPopupMenu(menu);
    // Subscribed after the menu was set, so the one notice expected is for its loss.
    TNotices notices(*icon);
    delete menu;
    EXPECT_EQ(icon->PopupMenu(), nullptr);
    EXPECT_EQ(notices.Kinds(), std::vector<K>{K::PopupMenu});
    // The items outlive their menu and are left without a parent.
    EXPECT_EQ(show->Parent(), nullptr);
}

TEST(Controls, SubscribersMayLeaveWhileTheyAreTold)
{
    TLabel label(nullptr);
    int first = 0, second = 0;
    // Taken by reference, because the second subscription gets its number only after the first
    // callback is made.
    int secondId = 0;
    int firstId = label.Subscribe([&](const TChange&) {
        ++first;
        label.Unsubscribe(secondId);
    });
    secondId = label.Subscribe([&](const TChange&) { ++second; });
    label.SetCaption("a");
    label.Unsubscribe(firstId);
    label.SetCaption("b");
    EXPECT_EQ(first, 1);
    // The second subscriber is removed during the notice for "a", before its turn, and must not be
    // called even in that same round.
    EXPECT_EQ(second, 0);

    auto watched = std::make_unique<TLabel>(nullptr);
    TNotices notices(*watched);
    // The control goes first here, so TNotices has to forget it before its own destructor runs.
    watched.reset();
    EXPECT_EQ(notices.Kinds(), std::vector<K>{K::Destroyed});
}

} // namespace
