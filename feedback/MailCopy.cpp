// The mail copy of a submission: straight to the owner's mail exchanger,
// found through the configured DNS server. Silent: nothing is logged.
#include "app/AppBaseForm.h"

#include "feedback/DNSsend.h"
#include "mail/SmtpProt.h"

namespace {

std::string WithoutLineBreaks(const std::string& Text)
{
    std::string result;
    for (char c : Text)
        if (c != '\r' && c != '\n')
            result += c;
    return result;
}

std::string MailRecipient(const std::string& Mailbox)
{
    std::string lower;
    for (char c : Mailbox)
        lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    std::size_t first = 0, last = lower.size();
    while (first < last && static_cast<unsigned char>(lower[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(lower[last - 1]) <= 32)
        --last;
    return lower.substr(first, last - first);
}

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

    std::string recipient = MailRecipient(mailbox);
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
