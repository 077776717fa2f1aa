// The mail copy of a submission: kept in the outbox until a server has it,
// and every attempt's outcome in the log.
#include "app/AppBaseForm.h"

#include "app/Defaults.h"
#include "app/MailOutcomeDisplay.h"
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
        AppendLogLine(CopyFailed(submission, E.what()).Line());
    }
}

void TAppBaseForm::MailQueue1Report(const TMailReport& Report)
{
    AppendLogLine(Report.Line());
    FMailOutcome->Show(Report, Now());
    ShowRoadStatus();
}
