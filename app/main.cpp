// The program entry: no command-line argument is read.
#include "app/AppBaseForm.h"
#include "app/LogEcho.h"
#include "app/view/QtRuntime.h"

#include "platform/Application.h"

#include <csignal>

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
    if (!runtime.Windowed())
        form.LogEcho = EchoLogLine;
    Application->CallHandler([&] { form.FormCreate(&form); });
    Application->Run();
    return 0;
}
