// One epoll set, one notifier in the loop.
#include "platform/loop/HandleWatch.h"
#include "platform/loop/DescriptorError.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <utility>
#include <vector>

struct THandleWatch::TSet {
    int Epoll = ::epoll_create1(EPOLL_CLOEXEC);
    QPointer<QSocketNotifier> Notifier; // goes with the application object
    std::unordered_map<std::uint64_t, THandleWatch*> Watched;
    std::uint64_t LastId = 0;
    std::vector<void (*)()> PassEnd; // in the order they were added
    int PassDepth = 0; // passes running, a nested pump's included
    bool InPassEnd = false; // the innermost pass is running its end hooks
    std::vector<std::uint64_t> Later; // watches the set learns of at the end of the pass

    static TSet& Instance()
    {
        static TSet* set = new TSet; // lives as long as the thread's loop
        return *set;
    }

    void EnsureNotifier()
    {
        if (Notifier || Epoll < 0)
            return;
        Notifier = new QSocketNotifier(Epoll, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(Notifier, &QSocketNotifier::activated, Notifier, [this] { DispatchReady(); });
    }

    // A handler may release any watch, its own included, and a nested pump
    // may run this again: every entry is looked up afresh before use.
    void DispatchReady()
    {
        struct TPass {
            int& Depth;
            bool& AtEnd;
            bool OuterAtEnd;
            TPass(int& D, bool& E) : Depth(++D), AtEnd(E), OuterAtEnd(std::exchange(E, false)) {}
            ~TPass()
            {
                --Depth;
                AtEnd = OuterAtEnd;
            }
        } pass(PassDepth, InPassEnd);
        epoll_event ready[64];
        int count = ::epoll_wait(Epoll, ready, 64, 0);
        for (int i = 0; i < count; ++i) {
            const std::uint64_t id = ready[i].data.u64;
            const std::uint32_t events = ready[i].events;
            auto it = Watched.find(id);
            if (it != Watched.end() && it->second->FRead && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
                it->second->Readable();
                it = Watched.find(id);
            }
            if (it != Watched.end() && it->second->FWrite && (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)))
                it->second->Writable();
        }
        // What a hook does comes after the hooks that ran before it: it is
        // not in the pass any more.
        InPassEnd = true;
        for (std::size_t i = 0; i < PassEnd.size(); ++i)
            PassEnd[i]();
        ApplyLater();
    }

    void ApplyLater()
    {
        std::vector<std::uint64_t> later;
        later.swap(Later);
        for (std::uint64_t id : later) {
            auto it = Watched.find(id);
            if (it != Watched.end() && it->second->FLater)
                it->second->Apply();
        }
    }
};

void THandleWatch::Watch(int Handle)
{
    Register(Handle);
    Apply();
}

void THandleWatch::WatchLater(int Handle)
{
    Register(Handle);
    FLater = true;
    TSet::Instance().Later.push_back(FId);
}

void THandleWatch::Register(int Handle)
{
    Release();
    TSet& set = TSet::Instance();
    if (set.Epoll < 0)
        throw ESocketException(SystemErrorMessage(errno, "epoll_create1"), errno);
    set.EnsureNotifier();
    FId = ++set.LastId;
    FHandle = Handle;
    set.Watched.emplace(FId, this);
    FRead = true;
    FWrite = false;
}

void THandleWatch::AtEndOfEachPass(void (*Hook)())
{
    std::vector<void (*)()>& hooks = TSet::Instance().PassEnd;
    if (std::find(hooks.begin(), hooks.end(), Hook) == hooks.end())
        hooks.push_back(Hook);
}

bool THandleWatch::InPass()
{
    return TSet::Instance().PassDepth > 0 && !TSet::Instance().InPassEnd;
}

void THandleWatch::Release()
{
    if (FId == 0)
        return;
    FRead = FWrite = false;
    Apply();
    Forget();
}

void THandleWatch::Forget()
{
    if (FId == 0)
        return;
    TSet::Instance().Watched.erase(FId);
    FId = 0;
    FHandle = -1;
    FRead = FWrite = false;
    FLater = false;
    FInSet = 0;
}

void THandleWatch::TakeOver(THandleWatch& From)
{
    Release();
    if (From.FId == 0)
        return;
    FId = std::exchange(From.FId, 0);
    FHandle = std::exchange(From.FHandle, -1);
    FRead = std::exchange(From.FRead, false);
    FWrite = std::exchange(From.FWrite, false);
    FLater = std::exchange(From.FLater, false);
    FInSet = std::exchange(From.FInSet, 0);
    TSet::Instance().Watched[FId] = this;
}

void THandleWatch::SetRead(bool Enabled)
{
    if (FId == 0 || FRead == Enabled)
        return;
    FRead = Enabled;
    if (!FLater)
        Apply();
}

void THandleWatch::SetWrite(bool Enabled)
{
    if (FId == 0 || FWrite == Enabled)
        return;
    FWrite = Enabled;
    if (!FLater || Enabled)
        Apply();
}

// A handle with nothing wanted leaves the set: epoll reports a hang-up or an
// error even when no event is asked for, and would keep the loop spinning.
void THandleWatch::Apply()
{
    FLater = false;
    if (FId == 0)
        return;
    const std::uint32_t wanted = (FRead ? EPOLLIN : 0u) | (FWrite ? EPOLLOUT : 0u);
    if (wanted == FInSet)
        return;
    const int epoll = TSet::Instance().Epoll;
    epoll_event event{};
    event.events = wanted;
    event.data.u64 = FId;
    if (wanted == 0)
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, FHandle, &event);
    else if (FInSet == 0 || ::epoll_ctl(epoll, EPOLL_CTL_MOD, FHandle, &event) != 0)
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, FHandle, &event);
    FInSet = wanted;
}
