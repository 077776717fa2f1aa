#pragma once
// The deadlines of many objects on one loop timer. Every deadline lies one
// span after its last renewal, so renewals keep the list in order and cost
// a relink, whatever the number of entries; the timer only ever waits for
// the first of them. A renewal counted from an earlier start goes back
// past the entries renewed since.

#include "platform/loop/Timer.h"

#include <cstdint>
#include <functional>

class TDeadlineList {
public:
    // The few bytes an object carries to be on the list.
    class TEntry {
    public:
        TEntry() = default;
        ~TEntry() { Unlink(); }
        TEntry(const TEntry&) = delete;
        TEntry& operator=(const TEntry&) = delete;

    private:
        friend class TDeadlineList;
        void Unlink();

        TEntry* FPrev = nullptr;
        TEntry* FNext = nullptr;
        std::int64_t FDue = 0;
    };

    // Runs for each entry whose deadline has passed, after taking it off.
    using TExpired = std::function<void(TEntry&)>;

    explicit TDeadlineList(TExpired OnExpired);
    ~TDeadlineList();
    TDeadlineList(const TDeadlineList&) = delete;
    TDeadlineList& operator=(const TDeadlineList&) = delete;

    // Milliseconds from a renewal to the deadline; 0 or less sets none.
    int SpanMs = 0;

    // Puts Entry's deadline one span from now (takes it off without a span).
    void Renew(TEntry& Entry);
    // Puts Entry's deadline one span from StartMs (a GetTickCount64 value);
    // one already passed expires from the loop at once.
    void RenewFrom(TEntry& Entry, std::int64_t StartMs);
    static void Remove(TEntry& Entry) { Entry.Unlink(); }

private:
    void Insert(TEntry& Entry);
    void Expire();
    void Schedule();

    TEntry FAnchor; // FAnchor.FNext is the earliest deadline, FPrev the latest
    TExpired FOnExpired;
    TLoopTimer FTicker;
    std::int64_t FTimerDue = 0; // what the running timer was set for
};
