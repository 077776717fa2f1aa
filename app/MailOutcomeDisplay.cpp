/*
 * Keeps the last mail report with its time and shows it in two ways. Show paints the page label
 * and the button at once. StatusText builds the status line from the kept report when it is asked,
 * so its caller decides when that line is refreshed.
 */
#include "app/MailOutcomeDisplay.h"

#include "app/Defaults.h"
#include "app/FittedText.h"
#include "app/StatusTimes.h"
#include "platform/net/AsciiText.h"
#include "platform/sys/Language.h"
#include "platform/ui/Controls.h"

namespace {

TColor ColourOf(TMailOutcomeKind Kind)
{
    switch (Kind) {
    case TMailOutcomeKind::Sent:
        return clGreen;
    case TMailOutcomeKind::Deferred:
        return clOlive;
    case TMailOutcomeKind::Failed:
    case TMailOutcomeKind::Held:
        break;
    }
    // Failed and Held end here, as would a value outside the enumeration.
    return clRed;
}

} // namespace

TMailOutcomeDisplay::TMailOutcomeDisplay(TSpeedButton* Button, TLabel* PageLabel)
    : FButton(Button), FPageLabel(PageLabel)
{
}

void TMailOutcomeDisplay::Show(const TMailReport& Report, std::time_t At)
{
    FLast = Report;
    FLastAt = At;
    std::string line = Report.Line();
    ShowFitted(FPageLabel, line, 50);
    // Changes a copy of the button's font, so that everything but the colour stays.
    TFont font = FButton->Font();
    font.Color = ColourOf(Report.Kind);
    FButton->SetFont(font);
    FButton->SetHint(line);
}

std::string TMailOutcomeDisplay::StatusText(const std::string& OwnerMailbox) const
{
    // No report yet: a blank mailbox and the default one both count as not set.
    if (!FLast)
        return OwnerMailbox.empty() || SameText(OwnerMailbox, DefaultOwnerMailbox)
                   ? Say("Mail: no copies, no owner mailbox is set", "邮件：未填写邮箱，不发副本")
                   : Say("Mail: no copy sent yet", "邮件：还没有发过副本");
    switch (FLast->Kind) {
    case TMailOutcomeKind::Sent:
        return Say("Mail: last copy sent {}", "邮件：最近一份副本 {} 发出", {ClockText(FLastAt)});
    case TMailOutcomeKind::Held:
        return Say("Mail: held: {}", "邮件：暂停发送：{}", {FLast->Reply});
    case TMailOutcomeKind::Deferred:
    case TMailOutcomeKind::Failed:
        break;
    }
    return Say("Mail: {}", "邮件：{}", {FLast->Outcome});
}
