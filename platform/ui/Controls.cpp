#include "platform/ui/Controls.h"

#include "platform/sys/Shell.h"

#include <algorithm>

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl()
{
    for (TControl* child : FControls)
        child->FParent = nullptr;
    LeaveParent();
    Changed(TChangeKind::Destroyed);
}

void TControl::LeaveParent()
{
    if (!FParent)
        return;
    std::erase(FParent->FControls, this);
    if (auto* pages = dynamic_cast<TPageControl*>(FParent); pages && pages->FActivePage == this) {
        pages->FActivePage = nullptr;
        pages->Changed(TChangeKind::ActivePage);
    }
    FParent = nullptr;
}

void TControl::SetParent(TControl* AParent)
{
    if (AParent == FParent)
        return;
    LeaveParent();
    FParent = AParent;
    if (FParent)
        FParent->FControls.push_back(this);
    Changed(TChangeKind::Parent);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
        return;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    Changed(TChangeKind::Bounds);
}

void TControl::Forward(TStrings& List)
{
    List.OnChanged = [this](const TChange& Change) { FNotifier.Notify(Change); };
}

TcwHyperLink::TcwHyperLink(TComponent* AOwner) : TLabel(AOwner)
{
    TFont font;
    font.Underline = true;
    font.Color = clBlue;
    SetFont(font);
    SetCursor(crHandPoint);
}

void TcwHyperLink::Click()
{
    ShellOpen(URL);
}

void TButton::Click()
{
    Fire(OnClick, this);
}

void TCheckBox::SetChecked(bool Value)
{
    if (Assign(FChecked, Value, TChangeKind::Checked) && OnClick)
        OnClick(this);
}

void TEdit::SetText(const std::string& Value)
{
    if (Assign(FText, Value, TChangeKind::Text) && OnChange)
        OnChange(this);
}

TComboBox::TComboBox(TComponent* AOwner) : TControl(AOwner)
{
    Forward(FItems);
}

void TComboBox::SetSelection(int Index)
{
    Assign(FItemIndex, Index, TChangeKind::ItemIndex);
}

void TComboBox::SetText(const std::string& Value)
{
    bool changed = Assign(FText, Value, TChangeKind::Text);
    SetSelection(FItems.IndexOf(Value));
    if (changed && OnChange)
        OnChange(this);
}

void TComboBox::SetItemIndex(int Value)
{
    if (Value < 0 || Value >= FItems.Count()) {
        SetSelection(-1);
        return;
    }
    SetSelection(Value);
    SetText(FItems[Value]);
}

TMemo::TMemo(TComponent* AOwner) : TControl(AOwner)
{
    Forward(FLines);
}

std::vector<TTabSheet*> TPageControl::Pages() const
{
    std::vector<TTabSheet*> pages;
    for (TControl* child : Controls())
        if (auto* sheet = dynamic_cast<TTabSheet*>(child))
            pages.push_back(sheet);
    return pages;
}

int TPageControl::ActivePageIndex() const
{
    std::vector<TTabSheet*> pages = Pages();
    auto it = std::find(pages.begin(), pages.end(), FActivePage);
    return it == pages.end() ? -1 : static_cast<int>(it - pages.begin());
}

void TPageControl::SetActivePage(TTabSheet* Page)
{
    if (Page && Page->Parent() != this)
        return;
    if (Assign(FActivePage, Page, TChangeKind::ActivePage) && OnChange)
        OnChange(this);
}

void TImage::Click()
{
    Fire(OnClick, this);
}

void TMenuItem::Click()
{
    Fire(OnClick, this);
}

std::vector<TMenuItem*> TPopupMenu::Items() const
{
    std::vector<TMenuItem*> items;
    for (TControl* child : Controls())
        if (auto* item = dynamic_cast<TMenuItem*>(child))
            items.push_back(item);
    return items;
}

TantTaskbarIcon::~TantTaskbarIcon()
{
    if (FPopupMenu)
        FPopupMenu->Unsubscribe(FPopupMenuWatch);
}

void TantTaskbarIcon::SetHint(const std::string& Value)
{
    std::size_t end = 0;
    for (std::size_t characters = 0; end < Value.size() && characters < MaxHintLength; ++characters) {
        ++end;
        while (end < Value.size() && (static_cast<unsigned char>(Value[end]) & 0xC0) == 0x80)
            ++end; // the rest of a UTF-8 sequence
    }
    TControl::SetHint(Value.substr(0, end));
}

void TantTaskbarIcon::SetPopupMenu(TPopupMenu* Value)
{
    if (Value == FPopupMenu)
        return;
    if (FPopupMenu)
        FPopupMenu->Unsubscribe(FPopupMenuWatch);
    FPopupMenu = Value;
    if (FPopupMenu)
        FPopupMenuWatch = FPopupMenu->Subscribe([this](const TChange& Change) {
            if (Change.Kind == TChangeKind::Destroyed) {
                FPopupMenu = nullptr;
                Changed(TChangeKind::PopupMenu);
            }
        });
    Changed(TChangeKind::PopupMenu);
}

void TantTaskbarIcon::Click()
{
    Fire(OnClick, this);
}
