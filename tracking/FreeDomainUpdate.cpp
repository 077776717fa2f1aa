// The free domain follows the PC: each new connection's address is shown
// and posted to the provider's "modify" form.
#include "app/AppBaseForm.h"

#include "tracking/FreeDomainProviders.h"
#include "tracking/RasMonitor.h"
#include "tracking/WebPost.h"

#include <cstring>

namespace {

void AddItem(TWebPostItems& Items, const std::string& Name, const std::string& Value)
{
    TWebPostItem* item = Items.Add();
    item->Name = Name;
    item->Value = Value;
}

} // namespace

void TAppBaseForm::rasRasConnected(TObject*, const TRasConnectionDetails&)
{
    const char* address = ras->Details().IPAddress;
    Edit3->SetText(std::string(address, strnlen(address, 16)));
    // A connection that comes while a post is on the stack (its answer or
    // its error report still pending) is posted after it, so the provider
    // is told the newest address last.
    FAddressPostDue = true;
    if (FPostingAddress)
        return;
    FPostingAddress = true;
    struct TPostingReset {
        bool& Posting;
        ~TPostingReset() { Posting = false; }
    } reset{FPostingAddress};
    while (FAddressPostDue) {
        FAddressPostDue = false;
        if (!Edit3->Text().empty())
            PostAddress();
    }
}

void TAppBaseForm::PostAddress()
{
    // A saved password this account cannot open is not sent as an empty one.
    if (SealedSettingUnopened("pass") && Edit5->Text().empty())
        return;
    std::string domain;
    for (const TFreeDomainProvider& provider : FreeDomainProviders) {
        if (ComboBox1->Text() == provider.Suffix) {
            WebPost1->Server = provider.AdminHost;
            domain = provider.Suffix;
            break;
        }
    }
    WebPost1->Action = "/cgi-bin/modify";
    TWebPostItems& items = WebPost1->Items();
    items.Clear();
    AddItem(items, "username", Edit4->Text());
    AddItem(items, "domain", domain);
    AddItem(items, "password", Edit5->Text());
    AddItem(items, "url", "http://" + Edit3->Text());
    WebPost1->Post();
}

void TAppBaseForm::rasRasDisconnected(TObject*, const TRasConnectionDetails&)
{
    Edit3->SetText("");
}
