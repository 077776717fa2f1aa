#pragma once
// The application object: title, main form, the message loop and its end,
// the minimize event, and the default error report for exceptions that
// leave an event handler. One exists, `Application`.

#include "platform/ui/ChangeNotice.h"
#include "platform/loop/Component.h"
#include "platform/ui/Controls.h"

#include <exception>
#include <functional>
#include <string>

class TForm;

// Shows an error to the user: a message box when there is a window.
using TErrorBox = std::function<void(const std::string& Title, const std::string& Text)>;

class TApplication : public TComponent {
public:
    TApplication();

    // Names the program to the user and titles its error reports; the
    // executable's file name until set.
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& Value);
    TColor HintColor() const { return FHintColor; }
    void SetHintColor(TColor Value);

    // Minimizing the application (also the view's minimize box) fires
    // OnMinimize; restoring sets the main form back to wsNormal.
    TNotifyEvent OnMinimize;
    bool Minimized() const { return FMinimized; }
    void Minimize();
    void Restore();
    // The application's own top-level window, which owns the taskbar button.
    bool TaskbarButtonVisible() const { return FTaskbarButtonVisible; }
    void SetTaskbarButtonVisible(bool Value);

    // The form whose closing ends the application; SIGINT and SIGTERM close it.
    TForm* MainForm() const { return FMainForm; }
    void SetMainForm(TForm* Form) { FMainForm = Form; }

    // The executable's full path.
    std::string ExeName() const;
    // A display exists when DISPLAY or WAYLAND_DISPLAY is set.
    static bool HasDisplay();

    // Shows the main form (or minimizes, when its state is wsMinimized)
    // and runs the message loop until it is told to quit. SIGINT and
    // SIGTERM close the main form as its close box would.
    void Run();
    // Ends the message loop, also one not yet started or one nested.
    // A quit that reaches the loop otherwise marks it terminated too.
    void Terminate();
    bool Terminated() const;
    // The process's exit status once the loop has ended.
    int ExitCode() const { return FExitCode; }
    // Where nobody could close the window again: a close asked for by
    // SIGINT or SIGTERM that fails is reported and ends the loop with exit
    // status 1, instead of leaving the program running.
    bool EndWhenSignalCloseFails = false;
    void ProcessMessages();

    // Runs Handler as the loop runs event handlers: an exception that
    // leaves it goes to the default error report, and the caller goes on.
    void CallHandler(const std::function<void()>& Handler);
    void HandleException(const std::exception& E);
    // The default error report: the error box when one is set, otherwise
    // Title + ": " + Text on stderr, its CR LF pairs as line breaks.
    void ShowException(const std::string& Text);
    // Set by the window's view; an empty box reports on stderr again.
    void SetErrorBox(TErrorBox Box) { FErrorBox = std::move(Box); }

    int Subscribe(TChangeHandler Handler) { return FNotifier.Subscribe(std::move(Handler)); }
    void Unsubscribe(int Id) { FNotifier.Unsubscribe(Id); }

private:
    std::string FTitle;
    TColor FHintColor = clDefault;
    bool FMinimized = false;
    bool FTaskbarButtonVisible = true;
    int FExitCode = 0;
    TForm* FMainForm = nullptr;
    TErrorBox FErrorBox;
    TChangeNotifier FNotifier;
};

extern TApplication* const Application;
