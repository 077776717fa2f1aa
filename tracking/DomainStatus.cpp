// The nic/update road in the window: its lines in the log, its address and
// last result in the domain group.
#include "app/AppBaseForm.h"

#include "tracking/NicUpdate.h"

void TAppBaseForm::NicUpdate1Log(TObject*, const std::string& Line)
{
    AppendLogLine(Line);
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
