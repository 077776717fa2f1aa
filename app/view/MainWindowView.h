#pragma once
// The main window: a top-level widget bound to the form, holding the
// widgets of every control placed in it. Its close box runs the form's
// Close (the window stays when that fails); its minimize box minimizes
// the application, whose minimize handler may hide the window.

#include "platform/ui/Form.h"

#include <QWidget>

#include <functional>
#include <memory>

class TMainWindowView {
public:
    // Without a tray, a form hidden while the program runs is minimized
    // to the taskbar instead, so that the window can always be found.
    TMainWindowView(TForm& Form, bool TrayAvailable);
    ~TMainWindowView();
    TMainWindowView(const TMainWindowView&) = delete;
    TMainWindowView& operator=(const TMainWindowView&) = delete;

    QWidget* Window() const { return FWindow.get(); }

    // Run when the user brings back from the taskbar a window that the
    // form holds hidden: the taskbar stands in for a missing tray icon.
    std::function<void()> OnShowRequest;

private:
    std::unique_ptr<QWidget> FWindow;
};
