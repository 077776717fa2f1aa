#pragma once
// Signals taken from the signal context to the event loop: each listener of
// a signal is called from the loop when it arrives, several per signal.

#include <functional>

class TSignalListener {
public:
    // From now on Signal calls OnSignal from the event loop instead of its
    // default action; a loop must exist.
    TSignalListener(int Signal, std::function<void()> OnSignal);
    ~TSignalListener();
    TSignalListener(const TSignalListener&) = delete;
    TSignalListener& operator=(const TSignalListener&) = delete;

    int Signal() const { return FSignal; }
    void Notify() const;

private:
    int FSignal;
    std::function<void()> FOnSignal;
};
