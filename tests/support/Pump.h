#pragma once
// Runs the event loop in tests until a condition holds or time runs out.

#include "platform/loop/Messages.h"

#include <functional>

inline bool PumpUntil(const std::function<bool()>& Done, int TimeoutMs = 5000)
{
    std::int64_t deadline = GetTickCount64() + TimeoutMs;
    while (!Done()) {
        std::int64_t left = deadline - GetTickCount64();
        if (left <= 0)
            return false;
        WaitMessage(static_cast<int>(left < 50 ? left : 50));
    }
    return true;
}

inline void PumpFor(int Ms)
{
    PumpUntil([] { return false; }, Ms);
}
