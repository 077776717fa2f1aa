// The program entry: no command-line argument is read.
#include "app/AppBaseForm.h"
#include "app/LogEcho.h"
#include "app/view/QtRuntime.h"
#include "app/view/WindowView.h"

#include "platform/Application.h"
#include "platform/Form.h"
#include "platform/TerminationSignals.h"

#include <csignal>
#include <memory>

int main(int argc, char** argv)
{
    // A visitor who goes away mid-answer must never end the program.
    std::signal(SIGPIPE, SIG_IGN);
    TQtRuntime runtime(argc, argv, TApplication::HasDisplay());
    Application->SetTitle("Lantana V1.0");
    TAppBaseForm form;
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
    Application->CallHandler([&] { form.FormCreate(&form); });
    Application->Run();
    return 0;
}
