// The program entry.
#include "app/AppBaseForm.h"
#include "app/LogEcho.h"
#include "app/view/QtRuntime.h"
#include "app/view/WindowView.h"

#include "platform/ui/Application.h"
#include "platform/sys/CommandLine.h"
#include "platform/ui/Form.h"
#include "platform/sys/OpenFileLimit.h"
#include "platform/loop/TerminationSignals.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// Exit status of a command line that cannot be followed.
constexpr int UsageError = 2;

void Write(std::FILE* Stream, const std::string& Text)
{
    std::fwrite(Text.data(), 1, Text.size(), Stream);
    std::fflush(Stream);
}

} // namespace

int main(int argc, char** argv)
{
    TCommandLine options = ParseCommandLine(argc, argv);
    switch (options.Action) {
    case TCommandLine::ShowHelp:
        Write(stdout, options.Help);
        return 0;
    case TCommandLine::ShowVersion:
        Write(stdout, std::string("lantanad ") + LANTANA_VERSION + "\n");
        return 0;
    case TCommandLine::Refuse:
        Write(stderr, "lantanad: " + options.Error + "\n\n" + options.Help);
        return UsageError;
    case TCommandLine::Run:
        break;
    }

    // A visitor who goes away mid-answer must never end the program.
    std::signal(SIGPIPE, SIG_IGN);
    RaiseOpenFileLimit();
    TQtRuntime runtime(argc, argv, TApplication::HasDisplay() && !options.Headless);
    Application->SetTitle("Lantana V1.0");
    TAppBaseForm form(options);
    // A second instance ends at once: it starts nothing and writes nothing.
    if (Application->Terminated())
        return 0;
    std::unique_ptr<TWindowView> view;
    if (runtime.Windowed())
        view = std::make_unique<TWindowView>(form, *form.antTaskbarIcon1);
    else
        form.LogEcho = EchoLogLine;
    // The start line tells that the program is up, and it is written before
    // the loop runs: a signal that comes meanwhile waits for the loop and
    // closes the window there, instead of ending the process unsaved.
    WatchTerminationSignals([] { Application->CallHandler([] { Application->MainForm()->Close(); }); });
    Application->EndWhenSignalCloseFails = !runtime.Windowed();
    Application->CallHandler([&] { form.FormCreate(&form); });
    // Headless, nobody could correct the settings and press Start again.
    if (!runtime.Windowed() && !form.ServerListening())
        return 1;
    Application->Run();
    return Application->ExitCode();
}
