// The mail copy of a submission: kept in the outbox until a server has it,
// and every attempt's outcome in the log.
#include "app/AppBaseForm.h"

#include "app/Defaults.h"
#include "mail/SmtpProt.h"
#include "outbox/MailQueue.h"
#include "feedback/SubmissionRecord.h"
#include "platform/net/AsciiText.h"

void TAppBaseForm::MailSubmissionCopy(std::time_t Submitted, const std::string& VisitorEmail, const std::string& Company)
{
    TOutboxCopy copy;
    std::string recordName = SubmissionFileName(Submitted);
    copy.Submission = recordName.substr(0, recordName.size() - 4);
    std::string submission = copy.Submission;
    // The first run's placeholder names no one's mailbox.
    std::string owner = Trim(Edit2->Text());
    if (owner.empty() || SameText(owner, DefaultOwnerMailbox)) {
        AppendLogLine("Mail copy of " + submission + ": none is made, no owner mailbox is set");
        return;
    }
    copy.VisitorEmail = WithoutLineBreaks(VisitorEmail);
    copy.Company = WithoutLineBreaks(Company);
    copy.MessageId = NewMessageId(MailDomainOf(owner));
    copy.Body = Memo1->Lines().Lines();
    try {
        MailQueue1->Add(std::move(copy));
    } catch (const EOutboxError& E) {
        // The visitor has the confirmation already; the record is on disk.
        AppendLogLine("Mail copy of " + submission + ": failed: " + E.what());
    }
}

void TAppBaseForm::MailQueue1Report(const std::string& Line)
{
    AppendLogLine(Line);
    FLastMailReport = Line;
    FLastMailReportAt = Now();
    ShowRoadStatus();
    // The mail group tells at a glance whether the last copy went.
    TColor colour = clGreen;
    if (Line.find(": will retry in ") != std::string::npos || Line.find(": not sent; ") != std::string::npos ||
        Line.find(": waits for ") != std::string::npos)
        colour = clOlive;
    else if (Line.find(": failed: ") != std::string::npos || Line.find(": held until ") != std::string::npos ||
             Line.find(" moved to failed/: ") != std::string::npos)
        colour = clRed;
    TFont font = MailRelayButton->Font();
    font.Color = colour;
    MailRelayButton->SetFont(font);
    MailRelayButton->SetHint(Line);
}
