#pragma once
// Readiness watch of a descriptor on the thread's event loop. Every watched
// descriptor of the thread is in one epoll set, and the loop watches that
// set as one descriptor: a pass of the loop then costs the same however
// many descriptors lie idle, and a descriptor needs no notifier object of
// its own. Readiness is level-triggered, as with a notifier.

#include <cstdint>

class THandleWatch {
public:
    THandleWatch() = default;
    virtual ~THandleWatch() { Release(); }
    THandleWatch(const THandleWatch&) = delete;
    THandleWatch& operator=(const THandleWatch&) = delete;

    // Starts watching Handle for reading (writing off); throws
    // ESocketException when the set cannot be made.
    void Watch(int Handle);
    // As Watch from a handler of the pass over the ready handles, but the set
    // learns of it only at the end of the pass (or when writing is wanted):
    // a handle that is done with in the pass never enters it.
    void WatchLater(int Handle);
    void Release();
    // The handle is about to be closed, which takes it out of the set.
    void Forget();
    void SetRead(bool Enabled);
    void SetWrite(bool Enabled);
    // Goes on with From's watch as it stands, which From gives up: the set
    // is not touched.
    void TakeOver(THandleWatch& From);

    // Hook runs at the end of every pass over the ready handles, after them
    // and after the hooks added before it; adding one twice adds it once.
    static void AtEndOfEachPass(void (*Hook)());
    // Whether a pass over the ready handles is running and has not reached
    // its end hooks.
    static bool InPass();

protected:
    // Called from the loop; either may release any watch, its own included,
    // and must not touch its object after doing so.
    virtual void Readable() = 0;
    virtual void Writable() = 0;

private:
    struct TSet;
    void Register(int Handle);
    // Brings the set up to what is wanted.
    void Apply();

    std::uint64_t FId = 0; // 0 while nothing is watched
    int FHandle = -1;
    bool FRead = false;
    bool FWrite = false;
    bool FLater = false; // WatchLater: the set waits for Apply
    std::uint32_t FInSet = 0; // the events the set holds for the handle, 0 when absent
};
