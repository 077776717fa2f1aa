// The nic/update road in the window: its lines in the log, its address and
// last result in the domain group.
#include "app/AppBaseForm.h"

#include "app/FittedText.h"
#include "app/SettingsForm.h"
#include "tracking/NicUpdate.h"

void TAppBaseForm::NicUpdate1Log(TObject*, const std::string& Line)
{
    AppendLogLine(Line);
    // The outcome of the update the settings window asked for.
    if (FUpdateAsked && Line.compare(0, 8, "Address ") == 0) {
        FUpdateAsked = false;
        ShowFitted(SettingsForm1->AddressTestLabel, Line, 60);
    }
}

void TAppBaseForm::NicUpdate1Change(TObject*)
{
    std::string shown = NicUpdate1->Address();
    if (!NicUpdate1->LastResult().empty())
        shown += (shown.empty() ? "" : ": ") + NicUpdate1->LastResult();
    NicUpdateLabel->SetCaption(shown);
    NicUpdateLabel->SetHint(shown);
    if (!NicUpdate1->LastResult().empty())
        FAddressResultAt = Now();
    ShowRoadStatus();
}
