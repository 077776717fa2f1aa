/*
 * Runs the program's main loop and keeps its title, minimized state and main form. Run installs
 * the signal watch, shows or minimizes the form and then enters Qt's loop, unless the end was
 * already marked. Exceptions passed to the sink set in the constructor go through HandleException
 * to ShowException, which picks the error box or stderr. State setters return early on an
 * unchanged value and otherwise notify the subscribers.
 */
#include "platform/ui/Application.h"

#include "platform/ui/Form.h"
#include "platform/loop/HandlerCalls.h"
#include "platform/loop/Messages.h"
#include "platform/sys/Paths.h"
#include "platform/loop/TerminationSignals.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

TApplication TheApplication;

std::string WithLineBreaks(const std::string& Text)
{
    std::string out;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        // Only a full pair is folded, so a lone CR stays: "a\r\nb\r" becomes "a\nb\r".
        if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
            out += '\n';
            ++i;
        } else {
            out += Text[i];
        }
    }
    return out;
}

bool IsSet(const char* Name)
{
    const char* value = std::getenv(Name);
    return value && *value;
}

} // namespace

TApplication* const Application = &TheApplication;

TApplication::TApplication() : FTitle(ExtractFileName(ExeName()))
{
    SetExceptionSink([this](const std::exception& E) { HandleException(E); });
}

void TApplication::SetTitle(const std::string& Value)
{
    if (Value == FTitle)
        return;
    FTitle = Value;
    FNotifier.Notify({TChangeKind::Title});
}

void TApplication::SetHintColor(TColor Value)
{
    if (Value == FHintColor)
        return;
    FHintColor = Value;
    FNotifier.Notify({TChangeKind::HintColor});
}

void TApplication::Minimize()
{
    if (FMinimized)
        return;
    // Set before the notice and the event, so a handler that calls Minimize again returns at once.
    FMinimized = true;
    FNotifier.Notify({TChangeKind::Minimized});
    Fire(OnMinimize, this);
}

void TApplication::Restore()
{
    if (!FMinimized)
        return;
    FMinimized = false;
    // A form in another state, such as maximized, keeps it.
    if (FMainForm && FMainForm->WindowState() == wsMinimized)
        FMainForm->SetWindowState(wsNormal);
    FNotifier.Notify({TChangeKind::Minimized});
}

void TApplication::SetTaskbarButtonVisible(bool Value)
{
    if (Value == FTaskbarButtonVisible)
        return;
    FTaskbarButtonVisible = Value;
    FNotifier.Notify({TChangeKind::TaskbarButton});
}

std::string TApplication::ExeName() const
{
    return ExecutablePath();
}

bool TApplication::HasDisplay()
{
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

void TApplication::Run()
{
    WatchTerminationSignals([this] {
        CallHandler([this] {
            if (!FMainForm) {
                Terminate();
                return;
            }
            // This inner catch sees a failed close before CallHandler does. Rethrowing leaves the
            // report to CallHandler and the loop running; otherwise the failure is reported here
            // and the loop ends.
            try {
                FMainForm->Close();
            } catch (const std::exception& E) {
                if (!EndWhenSignalCloseFails)
                    throw;
                HandleException(E);
                FExitCode = 1;
                Terminate();
            }
        });
    });
    // Going through CallHandler means that an exception while showing the form is reported and the
    // loop still starts.
    CallHandler([this] {
        if (!FMainForm || LoopEnded())
            return;
        if (FMainForm->WindowState() == wsMinimized)
            Minimize();
        else
            FMainForm->Show();
    });
    // Start-up code may already have called Terminate, and exec would then wait for a quit that
    // had come too early.
    if (!LoopEnded())
        QCoreApplication::exec();
    MarkLoopEnded();
}

void TApplication::Terminate()
{
    EndLoop();
}

bool TApplication::Terminated() const
{
    return LoopEnded();
}

void TApplication::ProcessMessages()
{
    ::ProcessMessages();
}

void TApplication::CallHandler(const std::function<void()>& Handler)
{
    ::CallHandler(Handler);
}

void TApplication::HandleException(const std::exception& E)
{
    ShowException(E.what());
}

void TApplication::ShowException(const std::string& Text)
{
    if (FErrorBox) {
        FErrorBox(FTitle, Text);
        return;
    }
    std::string line = FTitle + ": " + WithLineBreaks(Text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
