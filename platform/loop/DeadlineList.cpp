#include "platform/loop/DeadlineList.h"

#include "platform/loop/HandlerCalls.h"
#include "platform/loop/Messages.h"

void TDeadlineList::TEntry::Unlink()
{
    if (!FNext)
        return;
    FPrev->FNext = FNext;
    FNext->FPrev = FPrev;
    FPrev = FNext = nullptr;
}

TDeadlineList::TDeadlineList(TExpired OnExpired)
    : FOnExpired(std::move(OnExpired)), FTicker([this] { Expire(); })
{
    FAnchor.FPrev = FAnchor.FNext = &FAnchor;
}

// Entries outlive the list harmlessly: each is left unlinked.
TDeadlineList::~TDeadlineList()
{
    while (FAnchor.FNext != &FAnchor)
        FAnchor.FNext->Unlink();
    FAnchor.FPrev = FAnchor.FNext = nullptr;
}

void TDeadlineList::Renew(TEntry& Entry)
{
    RenewFrom(Entry, GetTickCount64());
}

void TDeadlineList::RenewFrom(TEntry& Entry, std::int64_t StartMs)
{
    Entry.Unlink();
    if (SpanMs <= 0)
        return;
    Entry.FDue = StartMs + SpanMs;
    Insert(Entry);
}

// From the latest backwards: with one span that is the end of the list at
// once, and a changed span or an earlier start still finds its place.
void TDeadlineList::Insert(TEntry& Entry)
{
    TEntry* before = FAnchor.FPrev;
    while (before != &FAnchor && before->FDue > Entry.FDue)
        before = before->FPrev;
    Entry.FPrev = before;
    Entry.FNext = before->FNext;
    before->FNext->FPrev = &Entry;
    before->FNext = &Entry;
    // A timer already due no later stays: restarting a loop timer costs more
    // than the one wasted tick when its entry has gone meanwhile.
    if (!FTicker.Active() || Entry.FDue < FTimerDue)
        Schedule();
}

// Each expired entry is taken off before it is told, so what its handler
// does to the list (taking others off, renewing) is safe.
void TDeadlineList::Expire()
{
    const std::int64_t now = GetTickCount64();
    while (FAnchor.FNext != &FAnchor && FAnchor.FNext->FDue <= now) {
        TEntry& first = *FAnchor.FNext;
        first.Unlink();
        CallHandler([&] { FOnExpired(first); });
    }
    Schedule();
}

// An entry taken off early leaves the timer set for it: it then fires in
// vain and waits for the next one.
void TDeadlineList::Schedule()
{
    if (FAnchor.FNext == &FAnchor) {
        FTicker.Stop();
        return;
    }
    FTimerDue = FAnchor.FNext->FDue;
    const std::int64_t left = FTimerDue - GetTickCount64();
    FTicker.Start(static_cast<int>(left));
}
