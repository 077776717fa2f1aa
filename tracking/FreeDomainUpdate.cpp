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
    const TFreeDomainProvider* chosen = nullptr;
    for (const TFreeDomainProvider& provider : FreeDomainProviders) {
        if (ComboBox1->Text() == provider.Suffix) {
            chosen = &provider;
            break;
        }
    }
    // Without an account the provider could only refuse, and the owner
    // would get an error box for a form never filled in.
    const std::string notPosted = "Address " + Edit3->Text() + " not posted to the free-domain provider: ";
    if (Edit4->Text().empty()) {
        AppendLogLine(notPosted + "the user name is empty");
        return;
    }
    if (!chosen) {
        AppendLogLine(notPosted + (ComboBox1->Text().empty() ? std::string("no domain is chosen")
                                                              : "the domain " + ComboBox1->Text() + " is not in its list"));
        return;
    }
    WebPost1->Server = chosen->AdminHost;
    const std::string domain = chosen->Suffix;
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
