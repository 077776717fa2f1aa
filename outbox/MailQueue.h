#pragma once
// The mail copies waiting in the outbox and their schedule: one attempt in
// flight at a time; a copy that was deferred waits 1, 5, 15, 30 and 60
// minutes, then an hour each time, for up to 48 hours from its first
// writing; a final refusal or the end of that time moves it to the failed
// folder. A copy refused for the relay's account or settings is held until
// those settings change; a copy for the direct road waits while the machine
// has no route out. Every attempt's outcome is told as one report: its
// line and its kind.

#include "outbox/MailAttempt.h"
#include "outbox/MailOutbox.h"
#include "outbox/MailReport.h"
#include "platform/loop/Component.h"
#include "platform/loop/Timer.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TMailQueue : public TComponent {
public:
    static constexpr int GiveUpSeconds = 48 * 3600;

    explicit TMailQueue(const std::string& OutboxFolder, TComponent* AOwner = nullptr);
    ~TMailQueue() override;

    // The settings of the next attempt, read when it starts.
    std::function<TMailRoad()> ReadRoad;
    // One report per attempt's outcome ("Mail copy of <stamp>: sent", ...).
    std::function<void(const TMailReport&)> OnReport;
    // Whether the machine has a way out (a default route or a point-to-point
    // link); unset: always.
    std::function<bool()> NetworkReady;
    // The wall clock of the outbox's times.
    std::function<std::time_t()> Now = [] { return std::time(nullptr); };

    const TMailOutbox& Outbox() const { return FOutbox; }

    // Writes the copy into the outbox and lets it go as soon as no other is
    // in flight. Throws EOutboxError when it could not be written.
    void Add(TOutboxCopy Copy);
    // Takes up the copies a previous run left in the outbox; entries that
    // are no copy go to the failed folder, one line each.
    void LoadPending();
    // No copy is started any more; the one in flight is dropped. Every copy
    // not sent is named in one line each and stays in the outbox.
    void Stop();

    bool Busy() const { return FInFlight >= 0; }
    std::size_t PendingCount() const { return FPending.size(); }

    // The delay before retry number Attempts (1 for the first retry).
    static int RetryDelay(int Attempts);
    // "5 min", "2 h", "30 s".
    static std::string DelayText(int Seconds);
    // How often held and waiting copies look at the settings and the network.
    static constexpr int WatchMilliseconds = 2000;

private:
    struct TEntry {
        TOutboxCopy Copy;
        std::int64_t DueTick; // the loop's millisecond clock
        bool Held = false;    // until the relay settings differ from HeldRoad
        TMailRoad HeldRoad;
        bool ToldWaiting = false;
    };

    void Schedule();
    void SchedulerTimer(TObject* Sender);
    void StartNext();
    void AttemptOutcome(const TMailOutcome& Outcome);
    void AttemptFinished();
    void Wake();
    bool Watching() const;
    void Release();
    bool WaitForNetwork(std::int64_t Now);

    TMailRoad FAttemptRoad;
    TMailOutbox FOutbox;
    std::vector<TEntry> FPending;
    int FInFlight = -1; // index into FPending of the copy being sent
    std::unique_ptr<TMailAttempt> FAttempt;
    bool FAttemptFinished = false;
    bool FStarting = false;
    bool FStopped = false;
    TTimer* FTimer;
    std::string FLastExchanger;
};
