#include "outbox/MailReport.h"

namespace {

TMailReport Copy(TMailOutcomeKind Kind, const std::string& Label, const std::string& Outcome, const std::string& Reply)
{
    return TMailReport{Kind, "Mail copy of " + Label, Outcome, Reply};
}

} // namespace

std::string TMailReport::Line() const
{
    return Subject + ": " + Outcome;
}

TMailReport CopySent(const std::string& Label)
{
    return Copy(TMailOutcomeKind::Sent, Label, "sent", "");
}

TMailReport CopyWillRetry(const std::string& Label, const std::string& Delay, const std::string& Reply)
{
    return Copy(TMailOutcomeKind::Deferred, Label, "will retry in " + Delay + ": " + Reply, Reply);
}

TMailReport CopyWaitsForNetwork(const std::string& Label)
{
    return Copy(TMailOutcomeKind::Deferred, Label, "waits for a network connection", "");
}

TMailReport CopyLeftForNextStart(const std::string& Label)
{
    return Copy(TMailOutcomeKind::Deferred, Label, "not sent; it waits in the outbox for the next start", "");
}

TMailReport CopyHeld(const std::string& Label, const std::string& Reply)
{
    return Copy(TMailOutcomeKind::Held, Label, "held until the relay settings change: " + Reply, Reply);
}

TMailReport CopyFailed(const std::string& Label, const std::string& Reply)
{
    return Copy(TMailOutcomeKind::Failed, Label, "failed: " + Reply, Reply);
}

TMailReport CopyGivenUp(const std::string& Label, const std::string& Reply)
{
    return Copy(TMailOutcomeKind::Failed, Label, "failed: " + Reply + " (no success within 48 hours)", Reply);
}

TMailReport EntryRejected(const std::string& Name, const std::string& Reason)
{
    return TMailReport{TMailOutcomeKind::Failed, "Outbox entry " + Name + " moved to failed/", Reason, Reason};
}
