#pragma once
// A top-level window: caption, window state, and the close that ends the
// application when it is the main one.

#include "platform/ui/Controls.h"

enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition { poDesigned, poScreenCenter };

using TCloseEvent = TEvent<TObject* /*Sender*/, TCloseAction& /*Action*/>;

class TForm : public TCaptionedControl {
public:
    explicit TForm(TComponent* AOwner = nullptr);

    TWindowState WindowState() const { return FWindowState; }
    void SetWindowState(TWindowState Value) { Assign(FWindowState, Value, TChangeKind::WindowState); }
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition Value) { Assign(FPosition, Value, TChangeKind::Style); }

    TCloseEvent OnClose;
    // Runs OnClose; unless it left caNone, the window is closed, and with it
    // the application ends. An exception from OnClose leaves the window open
    // and reaches the caller.
    void Close();
    bool Closed() const { return FClosed; }
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

private:
    TWindowState FWindowState = wsNormal;
    TPosition FPosition = poDesigned;
    bool FClosed = false;
};
