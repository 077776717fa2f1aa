#pragma once
// Models of the window's controls. The application reads and writes them;
// a view, when there is a display, renders them and writes the user's input
// back through the same setters. Every change sends a notice to the
// subscribers (see ChangeNotice.h); the On... events are the application's
// handlers, fired like the toolkit's: OnChange of an edit or combo box and
// OnClick of a check box on every change of the value, whoever made it;
// OnClick of a button, picture, menu item or tray icon by Click().
// Texts are UTF-8.

#include "platform/ui/ChangeNotice.h"
#include "platform/loop/Component.h"
#include "platform/ui/Strings.h"

#include <cstdint>
#include <string>
#include <vector>

using TColor = std::uint32_t; // 0x00BBGGRR, as the toolkit's colours

constexpr TColor RGB(unsigned Red, unsigned Green, unsigned Blue)
{
    return Red | (Green << 8) | (Blue << 16);
}

constexpr TColor clDefault = 0x20000000;
constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clBlue = RGB(0, 0, 255);
constexpr TColor clLime = RGB(0, 255, 0);
constexpr TColor clGreen = RGB(0, 128, 0);
constexpr TColor clOlive = RGB(128, 128, 0);
constexpr TColor clRed = RGB(255, 0, 0);

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TCursor { crDefault, crHandPoint };
enum TFontPitch { fpDefault, fpFixed, fpVariable };

struct TFont {
    std::string Name; // empty: the parent's
    int Height = 0;   // pixels; 0: the parent's
    bool Bold = false;
    bool Underline = false;
    TColor Color = clDefault;
    TFontPitch Pitch = fpDefault;

    bool operator==(const TFont&) const = default;
};

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    // The control it is placed in (for a menu item: its menu; for a tab
    // sheet: its page control); its children in the order they were placed.
    TControl* Parent() const { return FParent; }
    void SetParent(TControl* AParent);
    const std::vector<TControl*>& Controls() const { return FControls; }

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { Assign(FEnabled, Value, TChangeKind::Enabled); }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { Assign(FVisible, Value, TChangeKind::Visible); }
    const std::string& Hint() const { return FHint; }
    virtual void SetHint(const std::string& Value) { Assign(FHint, Value, TChangeKind::Hint); }
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& Value) { Assign(FFont, Value, TChangeKind::Font); }
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor Value) { Assign(FCursor, Value, TChangeKind::Cursor); }
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value) { Assign(FAlign, Value, TChangeKind::Align); }

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

    int Subscribe(TChangeHandler Handler) { return FNotifier.Subscribe(std::move(Handler)); }
    void Unsubscribe(int Id) { FNotifier.Unsubscribe(Id); }

protected:
    // Published by the controls that show a caption.
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value) { Assign(FCaption, Value, TChangeKind::Caption); }

    void Changed(TChangeKind Kind, int Index = -1) const { FNotifier.Notify(TChange{Kind, Index}); }

    // Sets Field and sends the notice; false when it held Value already.
    template <typename T>
    bool Assign(T& Field, const T& Value, TChangeKind Kind)
    {
        if (Field == Value)
            return false;
        Field = Value;
        Changed(Kind);
        return true;
    }

    // Passes a string list's notices on as this control's.
    void Forward(TStrings& List);

private:
    void LeaveParent();

    TControl* FParent = nullptr;
    std::vector<TControl*> FControls;
    std::string FCaption;
    std::string FHint;
    bool FEnabled = true;
    bool FVisible = true;
    TFont FFont;
    TCursor FCursor = crDefault;
    TAlign FAlign = alNone;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    TChangeNotifier FNotifier;
};

// A control that shows a caption.
class TCaptionedControl : public TControl {
public:
    using TControl::TControl;
    using TControl::Caption;
    using TControl::SetCaption;
};

class TLabel : public TCaptionedControl {
public:
    using TCaptionedControl::TCaptionedControl;
};

// A label that opens its address through the shell when clicked.
class TcwHyperLink : public TLabel {
public:
    explicit TcwHyperLink(TComponent* AOwner);

    std::string URL;
    void Click();
};

class TButton : public TCaptionedControl {
public:
    using TCaptionedControl::TCaptionedControl;

    TNotifyEvent OnClick;
    void Click();
};

// A flat button with a picture.
class TSpeedButton : public TButton {
public:
    using TButton::TButton;

    bool Flat() const { return FFlat; }
    void SetFlat(bool Value) { Assign(FFlat, Value, TChangeKind::Style); }
    // A picture name the view resolves.
    const std::string& Glyph() const { return FGlyph; }
    void SetGlyph(const std::string& Value) { Assign(FGlyph, Value, TChangeKind::Picture); }

private:
    bool FFlat = false;
    std::string FGlyph;
};

class TCheckBox : public TCaptionedControl {
public:
    using TCaptionedControl::TCaptionedControl;

    bool Checked() const { return FChecked; }
    // Fires OnClick when the value changes.
    void SetChecked(bool Value);

    TNotifyEvent OnClick;

private:
    bool FChecked = false;
};

class TEdit : public TControl {
public:
    using TControl::TControl;

    const std::string& Text() const { return FText; }
    // Fires OnChange when the text changes.
    void SetText(const std::string& Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { Assign(FReadOnly, Value, TChangeKind::ReadOnly); }
    // Shown in place of every character; '\0' shows the text, '.' the
    // desktop's own dots.
    char PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(char Value) { Assign(FPasswordChar, Value, TChangeKind::PasswordChar); }

    TNotifyEvent OnChange;

private:
    std::string FText;
    bool FReadOnly = false;
    char FPasswordChar = '\0';
};

enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TControl {
public:
    explicit TComboBox(TComponent* AOwner);

    // Setting the text selects the item equal to it, if any; selecting an
    // item sets the text. OnChange fires when the text changes.
    const std::string& Text() const { return FText; }
    void SetText(const std::string& Value);
    TStrings& Items() { return FItems; }
    const TStrings& Items() const { return FItems; }
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int Value);
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle Value) { Assign(FStyle, Value, TChangeKind::Style); }

    TNotifyEvent OnChange;

private:
    void SetSelection(int Index);

    std::string FText;
    TStrings FItems;
    int FItemIndex = -1;
    TComboBoxStyle FStyle = csDropDown;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TControl {
public:
    explicit TMemo(TComponent* AOwner);

    TStrings& Lines() { return FLines; }
    const TStrings& Lines() const { return FLines; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { Assign(FReadOnly, Value, TChangeKind::ReadOnly); }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value) { Assign(FWordWrap, Value, TChangeKind::Style); }
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle Value) { Assign(FScrollBars, Value, TChangeKind::Style); }

    // Scrolls the caret into view; after an append the caret is at the end.
    void ScrollCaret() const { Changed(TChangeKind::ScrollCaret); }

private:
    TStrings FLines{TStrings::TAddedText::SplitAtLineBreaks};
    bool FReadOnly = false;
    bool FWordWrap = true;
    TScrollStyle FScrollBars = ssNone;
};

class TGroupBox : public TCaptionedControl {
public:
    using TCaptionedControl::TCaptionedControl;
};

class TPanel : public TCaptionedControl {
public:
    using TCaptionedControl::TCaptionedControl;
};

class TTabSheet : public TCaptionedControl {
public:
    using TCaptionedControl::TCaptionedControl;
};

enum TTabPosition { tpTop, tpBottom };

// Its pages are the tab sheets placed in it, in that order.
class TPageControl : public TControl {
public:
    using TControl::TControl;

    std::vector<TTabSheet*> Pages() const;
    // -1 while it has no active page. Fires OnChange when it changes.
    int ActivePageIndex() const;
    TTabSheet* ActivePage() const { return FActivePage; }
    void SetActivePage(TTabSheet* Page);
    TTabPosition TabPosition() const { return FTabPosition; }
    void SetTabPosition(TTabPosition Value) { Assign(FTabPosition, Value, TChangeKind::Style); }

    TNotifyEvent OnChange;

private:
    friend class TControl;
    TTabSheet* FActivePage = nullptr;
    TTabPosition FTabPosition = tpTop;
};

class TImage : public TControl {
public:
    using TControl::TControl;

    // A picture name the view resolves.
    const std::string& Picture() const { return FPicture; }
    void SetPicture(const std::string& Value) { Assign(FPicture, Value, TChangeKind::Picture); }
    bool Center() const { return FCenter; }
    void SetCenter(bool Value) { Assign(FCenter, Value, TChangeKind::Style); }
    bool Stretch() const { return FStretch; }
    void SetStretch(bool Value) { Assign(FStretch, Value, TChangeKind::Style); }

    TNotifyEvent OnClick;
    void Click();

private:
    std::string FPicture;
    bool FCenter = false;
    bool FStretch = false;
};

// A QR code of a text, for a phone's camera; empty text shows nothing.
class TQrCode : public TControl {
public:
    using TControl::TControl;

    const std::string& Text() const { return FText; }
    void SetText(const std::string& Value) { Assign(FText, Value, TChangeKind::Text); }

private:
    std::string FText;
};

// An '&' in the caption marks the access key of the letter after it.
class TMenuItem : public TCaptionedControl {
public:
    using TCaptionedControl::TCaptionedControl;

    TNotifyEvent OnClick;
    void Click();
};

// Its items are the menu items placed in it, in that order.
class TPopupMenu : public TControl {
public:
    using TControl::TControl;

    std::vector<TMenuItem*> Items() const;
};

// The notification-area icon.
class TantTaskbarIcon : public TControl {
public:
    static constexpr std::size_t MaxHintLength = 63;

    using TControl::TControl;
    ~TantTaskbarIcon() override;

    // Keeps at most MaxHintLength characters.
    void SetHint(const std::string& Value) override;
    const std::string& Icon() const { return FIcon; }
    void SetIcon(const std::string& Value) { Assign(FIcon, Value, TChangeKind::Picture); }
    // Shown when the right button is released on the icon.
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* Value);

    // The left button pressed and released on the icon.
    TNotifyEvent OnClick;
    void Click();

private:
    std::string FIcon;
    TPopupMenu* FPopupMenu = nullptr;
    int FPopupMenuWatch = 0;
};
