// The router's port mappings in the window: their lines in the log, the
// public address in the address panel, and that address for the updates.
#include "app/AppBaseForm.h"

#include "platform/net/AsciiText.h"
#include "tracking/NicUpdate.h"
#include "tracking/PortMapper.h"

void TAppBaseForm::StartPortMapping()
{
    if (!Settings.PortMap)
        return;
    std::vector<TMapRequest> requests{{80, std::atoi(HttpServer1->Port().c_str())}};
    if (Settings.HttpsPort() > 0)
        requests.push_back({443, Settings.HttpsPort()});
    PortMapper1->Start(requests);
}

void TAppBaseForm::PortMapper1Log(TObject*, const std::string& Line)
{
    AppendLogLine(Line);
}

void TAppBaseForm::PortMapper1Change(TObject*)
{
    const std::string& address = PortMapper1->PublicAddress();
    std::string shown = PortMapper1->Status();
    if (!address.empty() && !shown.empty())
        shown = "public: " + address + ", " + shown;
    PublicAddressLabel->SetCaption(shown);
    PublicAddressLabel->SetHint(shown);
    PublicAddressLabel->SetVisible(!shown.empty());
    ShowRoadStatus();
    // Where a router answers, its word on the public address is the one
    // sent; with none, the default route's as without mappings.
    bool follow = PortMapper1->Running() && !PortMapper1->NoRouter();
    NicUpdate1->FollowRouter(follow, PortMapper1->PublicAddressUsable() ? address : "");
}
