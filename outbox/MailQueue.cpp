/*
 * Sends the waiting copies one at a time, paced by a single timer. Add and LoadPending fill
 * FPending and Schedule arms the timer for the earliest due entry; the tick clears away a finished
 * attempt, releases held copies and starts the next. An attempt first reports its outcome, which
 * settles the copy on disk and in the list, and then its end, which wakes the timer. An entry with
 * an empty Name is done with and stays only until the next tick erases it. Once FStopped is set,
 * no attempt starts and outcomes are ignored.
 */
#include "outbox/MailQueue.h"

#include "mail/SmtpProt.h"
#include "platform/loop/HandlerCalls.h"
#include "platform/loop/Messages.h"
#include "platform/sys/RetryDelay.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// Seconds to wait after the first, second and later deferred attempts; the last value repeats.
constexpr int RetryDelays[] = {60, 5 * 60, 15 * 60, 30 * 60, 60 * 60};

} // namespace

TMailQueue::TMailQueue(const std::string& OutboxFolder, TComponent* AOwner)
    : TComponent(AOwner), FOutbox(OutboxFolder), FTimer(new TTimer(this))
{
    FTimer->SetEnabled(false);
    FTimer->OnTimer = Bind(this, &TMailQueue::SchedulerTimer);
}

TMailQueue::~TMailQueue()
{
    // Set first, so that an outcome reported while the attempt is being destroyed changes nothing.
    // The attempt goes while the members it refers to, such as FLastExchanger, still exist.
    FStopped = true;
    FAttempt.reset();
}

int TMailQueue::RetryDelay(int Attempts)
{
    // One attempt picks 60, three pick 900, five or more pick 3600; zero is treated as one.
    int index = std::clamp(Attempts, 1, static_cast<int>(std::size(RetryDelays))) - 1;
    return RetryDelaySeconds(RetryDelays[index]);
}

std::string TMailQueue::DelayText(int Seconds)
{
    // 300 gives "5 min", 90 gives "90 s" and 7200 gives "2 h", while exactly 3600 stays "60 min".
    if (Seconds > 3600 && Seconds % 3600 == 0)
        return std::to_string(Seconds / 3600) + " h";
    if (Seconds >= 60 && Seconds % 60 == 0)
        return std::to_string(Seconds / 60) + " min";
    return std::to_string(Seconds) + " s";
}

void TMailQueue::Add(TOutboxCopy Copy)
{
    Copy.Created = Now();
    Copy.NextAttempt = Copy.Created;
    // Throws when the file cannot be written, and then nothing has entered the list. The entry
    // needs the Name given here.
    FOutbox.Add(Copy);
    FPending.push_back(TEntry{std::move(Copy), GetTickCount64(), false, {}, false});
    Schedule();
}

void TMailQueue::LoadPending()
{
    std::time_t now = Now();
    // A clock set back must not hold a copy longer than the longest wait.
    std::int64_t longest = RetryDelaySeconds(RetryDelays[std::size(RetryDelays) - 1]);
    std::vector<TOutboxReject> rejected;
    std::vector<TOutboxCopy> found = FOutbox.Pending(rejected);
    for (const TOutboxReject& entry : rejected)
        Fire(OnReport, EntryRejected(entry.Name, entry.Reason));
    for (TOutboxCopy& copy : found) {
        // A copy already in the list is skipped, so loading again does not queue it twice.
        bool known = std::any_of(
            FPending.begin(), FPending.end(), [&](const TEntry& E) { return E.Copy.Name == copy.Name; });
        if (known)
            continue;
        if (copy.MessageId.empty()) { // written by an earlier version
            copy.MessageId = NewMessageId(ReadRoad ? MailDomainOf(ReadRoad().OwnerMailbox) : std::string());
            // Saved at once, so that attempts after another restart carry the same id.
            FOutbox.Update(copy);
        }
        // An overdue copy gets 0 and goes at once; one due in 40 s gets a tick 40000 ms ahead.
        std::int64_t wait = std::clamp<std::int64_t>(copy.NextAttempt - now, 0, longest);
        FPending.push_back(TEntry{std::move(copy), GetTickCount64() + wait * 1000, false, {}, false});
    }
    Schedule();
}

void TMailQueue::Stop()
{
    if (FStopped)
        return;
    // Must precede Abort: the "deferred" outcome it may report then leaves the file and its
    // attempt count as they were.
    FStopped = true;
    FTimer->SetEnabled(false);
    if (FAttempt)
        FAttempt->Abort("the program is closing");
    for (std::size_t i = 0; i < FPending.size(); ++i)
        if (!FPending[i].Copy.Name.empty())
            Fire(OnReport, CopyLeftForNextStart(FPending[i].Copy.Label()));
}

bool TMailQueue::Watching() const
{
    return std::any_of(FPending.begin(), FPending.end(), [](const TEntry& E) { return E.Held || E.ToldWaiting; });
}

void TMailQueue::Schedule()
{
    // While an attempt exists the timer is left alone; AttemptFinished arms it again.
    if (FStopped || FAttempt || FPending.empty())
        return;
    std::int64_t now = GetTickCount64();
    std::int64_t due = INT64_MAX;
    for (const TEntry& entry : FPending)
        if (!entry.Held && !entry.ToldWaiting)
            due = std::min(due, entry.DueTick);
    // Nothing announces changed settings or a returning network, so both are looked at again after
    // WatchMilliseconds at the latest.
    if (Watching())
        due = std::min(due, now + WatchMilliseconds);
    if (due == INT64_MAX)
        return;
    // An overdue entry yields 1 ms. A wait beyond INT_MAX is cut, and that early tick finds
    // nothing due and schedules anew.
    std::int64_t wait = std::clamp<std::int64_t>(due - now, 1, INT_MAX);
    FTimer->SetEnabled(false);
    FTimer->SetInterval(static_cast<int>(wait));
    FTimer->SetEnabled(true);
}

void TMailQueue::SchedulerTimer(TObject*)
{
    FTimer->SetEnabled(false);
    if (FAttempt) {
        // An attempt still running, or one whose Start is still on the stack, must not be
        // destroyed here.
        if (!FAttemptFinished || FStarting)
            return; // its end arms the timer again
        FAttempt.reset();
        FAttemptFinished = false;
        // Entries are erased only here, after the attempt is gone, because FInFlight is an index
        // that an earlier removal would shift.
        FPending.erase(std::remove_if(FPending.begin(), FPending.end(),
                           [](const TEntry& E) { return E.Copy.Name.empty(); }),
            FPending.end());
        FInFlight = -1;
    }
    // Released copies become due now, so StartNext can take one in the same tick. Schedule does
    // nothing if an attempt was started.
    Release();
    StartNext();
    Schedule();
}

// Held copies go once the relay settings differ from those that were refused.
void TMailQueue::Release()
{
    if (!std::any_of(FPending.begin(), FPending.end(), [](const TEntry& E) { return E.Held; }))
        return;
    TMailRoad road = ReadRoad ? ReadRoad() : TMailRoad{};
    for (TEntry& entry : FPending)
        if (entry.Held && !entry.HeldRoad.SameRelay(road)) {
            entry.Held = false;
            entry.DueTick = GetTickCount64();
        }
}

// The direct road needs a way out; a copy due meanwhile says once that it waits.
bool TMailQueue::WaitForNetwork(std::int64_t Now)
{
    bool ready = !NetworkReady || NetworkReady();
    for (TEntry& entry : FPending) {
        // Clearing the mark lets a later outage be reported again.
        if (ready)
            entry.ToldWaiting = false;
        else if (!entry.Held && !entry.ToldWaiting && entry.DueTick <= Now) {
            entry.ToldWaiting = true;
            Fire(OnReport, CopyWaitsForNetwork(entry.Copy.Label()));
        }
    }
    return !ready;
}

void TMailQueue::StartNext()
{
    if (FStopped || LoopEnded())
        return;
    std::int64_t now = GetTickCount64();
    int next = -1;
    for (std::size_t i = 0; i < FPending.size(); ++i)
        if (!FPending[i].Held && FPending[i].DueTick <= now &&
            (next < 0 || FPending[i].DueTick < FPending[next].DueTick))
            next = static_cast<int>(i);
    if (next < 0)
        return;
    FAttemptRoad = ReadRoad ? ReadRoad() : TMailRoad{};
    if (FAttemptRoad.RelayHost.empty() && WaitForNetwork(now))
        return;
    // An index stays valid when Add appends to the list during the attempt.
    FInFlight = next;
    FAttempt = std::make_unique<TMailAttempt>(FPending[next].Copy, FAttemptRoad, FLastExchanger);
    FAttempt->OnOutcome = [this](const TMailOutcome& Outcome) { AttemptOutcome(Outcome); };
    FAttempt->OnFinished = [this] { AttemptFinished(); };
    // The attempt may end inside Start. AttemptFinished then only sets its flag, and the wake-up
    // follows below once Start has returned.
    FStarting = true;
    try {
        FAttempt->Start();
    } catch (...) {
        FStarting = false;
        throw;
    }
    FStarting = false;
    if (FAttemptFinished)
        Wake();
}

void TMailQueue::AttemptOutcome(const TMailOutcome& Outcome)
{
    if (FStopped || FInFlight < 0)
        return; // left in the outbox as it is, for the next start
    TEntry& entry = FPending[FInFlight];
    TOutboxCopy& copy = entry.Copy;
    // Counted before the delay is chosen, so the first deferral uses the first entry of
    // RetryDelays.
    ++copy.Attempts;
    switch (Outcome.Kind) {
    case TMailOutcomeKind::Sent:
        FOutbox.Remove(copy);
        Fire(OnReport, CopySent(copy.Label()));
        // Cleared last, since Label builds its text from the Name.
        copy.Name.clear();
        return;
    case TMailOutcomeKind::Failed:
        copy.LastReply = Outcome.Reply;
        FOutbox.MoveToFailed(copy);
        Fire(OnReport, CopyFailed(copy.Label(), Outcome.Reply));
        copy.Name.clear();
        return;
    case TMailOutcomeKind::Held:
        copy.LastReply = Outcome.Reply;
        FOutbox.Update(copy);
        entry.Held = true;
        // Keeps the settings this attempt really used: a change made while it ran already differs
        // from them and releases the copy.
        entry.HeldRoad = FAttemptRoad;
        Fire(OnReport, CopyHeld(copy.Label(), Outcome.Reply));
        return;
    case TMailOutcomeKind::Deferred:
        break;
    }
    copy.LastReply = Outcome.Reply;
    int delay = RetryDelay(copy.Attempts);
    std::time_t now = Now();
    // Gives up now if the next attempt would fall after the deadline: with a delay of 3600 s and
    // 1800 s left, there is no further try.
    if (now + delay > copy.Created + GiveUpSeconds) {
        FOutbox.MoveToFailed(copy);
        Fire(OnReport, CopyGivenUp(copy.Label(), Outcome.Reply));
        copy.Name.clear();
        return;
    }
    // The wall-clock time goes to disk for the next start; DueTick counts for this run and is not
    // moved by a change of the clock.
    copy.NextAttempt = now + delay;
    FOutbox.Update(copy);
    entry.DueTick = GetTickCount64() + std::int64_t{delay} * 1000;
    Fire(OnReport, CopyWillRetry(copy.Label(), DelayText(delay), Outcome.Reply));
}

// Called from within the attempt, so it only notes the end and leaves the destruction to the tick.
void TMailQueue::AttemptFinished()
{
    FAttemptFinished = true;
    if (!FStopped && !FStarting)
        Wake();
}

// The attempt is gone from the stack when the timer ticks: it can go.
void TMailQueue::Wake()
{
    FTimer->SetEnabled(false);
    FTimer->SetInterval(1);
    FTimer->SetEnabled(true);
}
