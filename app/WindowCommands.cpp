// The window's commands: hiding to the tray and back, the menu's start and
// stop, the home page, exit, and the visit of the user's own site.
#include "app/AppBaseForm.h"
#include "app/Defaults.h"

#include "platform/ui/Application.h"
#include "platform/sys/Shell.h"
#include "tracking/RasMonitor.h"

#include <cstring>

void TAppBaseForm::N2Click(TObject*)
{
    N2->SetEnabled(false);
    N1->SetEnabled(true);
    Application->SetTaskbarButtonVisible(false);
    SetVisible(false);
}

void TAppBaseForm::N1Click(TObject*)
{
    N2->SetEnabled(true);
    N1->SetEnabled(false);
    Application->SetTaskbarButtonVisible(true);
    if (Application->Minimized())
        Application->Restore();
    SetVisible(true);
}

void TAppBaseForm::Web1Click(TObject*)
{
    Web1->SetEnabled(false);
    Web2->SetEnabled(true);
    StartButtonClick(StartButton);
}

void TAppBaseForm::Web2Click(TObject*)
{
    Web2->SetEnabled(false);
    Web1->SetEnabled(true);
    StopButtonClick(StopButton);
}

void TAppBaseForm::Image1Click(TObject*)
{
    ShellOpen(HomePageAddress);
}

void TAppBaseForm::Exit1Click(TObject*)
{
    Close();
}

void TAppBaseForm::SpeedButton1Click(TObject*)
{
    const char* address = ras->Details().IPAddress;
    Edit3->SetText(std::string(address, strnlen(address, 16)));
    if (Edit3->Text().empty())
        Edit3->SetText(ras->LocalIP());
    ShellOpen("http://" + Edit3->Text());
}
