// The mail copy of a submission: straight to the owner's mail exchanger,
// found through the configured DNS server. Silent: nothing is logged.
#include "app/AppBaseForm.h"

#include "feedback/DNSsend.h"
#include "mail/SmtpProt.h"
#include "platform/AsciiText.h"

namespace {

// A step that fails does not stop the ones after it.
template <typename F>
void Attempt(F&& Step)
{
    try {
        Step();
    } catch (const std::exception&) {
    }
}

} // namespace

void TAppBaseForm::MailSubmissionCopy(const std::string& VisitorEmail, const std::string& Company)
{
    if (Edit3->Text().empty())
        return;
    FPendingMailCopies.push_back(TMailCopy{VisitorEmail, Company, Memo1->Lines().Lines()});
    if (FMailing)
        return; // the copy being sent takes this one up when it is done
    FMailing = true;
    while (!FPendingMailCopies.empty()) {
        TMailCopy copy = std::move(FPendingMailCopies.front());
        FPendingMailCopies.pop_front();
        Attempt([&] { SendMailCopy(copy); });
    }
    FMailing = false;
}

void TAppBaseForm::SendMailCopy(const TMailCopy& Copy)
{
    TSyncSmtpCli* client = SyncSmtpCli33;
    std::string mailbox = Edit2->Text();
    std::string email = WithoutLineBreaks(Copy.VisitorEmail);
    std::string company = WithoutLineBreaks(Copy.Company);
    client->FromName = email;
    client->HdrFrom = company + "<" + email + ">";
    client->HdrTo = mailbox;
    client->HdrSubject = company;
    client->MailMessage = Copy.Body;

    std::string recipient = Trim(LowerCase(mailbox));
    std::size_t at = recipient.find('@');
    std::string domain = at == std::string::npos ? recipient : recipient.substr(at + 1);
    std::vector<std::string> hosts;
    if (LookupMailHosts(Edit1->Text(), domain, hosts) && !hosts.empty())
        client->Host = hosts.front();

    if (client->Connected())
        Attempt([&] { client->SyncAbortSession(); });
    Attempt([&] { client->SyncOpenSession(); });
    client->RcptName = {recipient};
    Attempt([&] { client->SyncMailTransaction(); });
    Attempt([&] { client->SyncQuit(); });
    Attempt([&] { client->SyncAbortSession(); });
}
