// The mail copy of a submission: kept in the outbox until a server has it,
// and every attempt's outcome in the log.
#include "app/AppBaseForm.h"

#include "app/MailRelayForm.h"
#include "feedback/MailQueue.h"
#include "feedback/SubmissionRecord.h"
#include "platform/AsciiText.h"

void TAppBaseForm::MailSubmissionCopy(std::time_t Submitted, const std::string& VisitorEmail, const std::string& Company)
{
    if (Edit3->Text().empty())
        return;
    TOutboxCopy copy;
    std::string recordName = SubmissionFileName(Submitted);
    copy.Submission = recordName.substr(0, recordName.size() - 4);
    copy.VisitorEmail = WithoutLineBreaks(VisitorEmail);
    copy.Company = WithoutLineBreaks(Company);
    copy.Body = Memo1->Lines().Lines();
    std::string submission = copy.Submission;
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
    MailRelayForm1->LastOutcomeLabel->SetCaption(Line);
    // The mail group tells at a glance whether the last copy went.
    TColor colour = clGreen;
    if (Line.find(": will retry in ") != std::string::npos || Line.find(": not sent; ") != std::string::npos)
        colour = clOlive;
    else if (Line.find(": failed: ") != std::string::npos)
        colour = clRed;
    TFont font = MailRelayButton->Font();
    font.Color = colour;
    MailRelayButton->SetFont(font);
    MailRelayButton->SetHint(Line);
}

void TAppBaseForm::MailRelayButtonClick(TObject*)
{
    MailRelayForm1->Show();
}
