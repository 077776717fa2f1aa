#pragma once
// Tells when a descriptor owned elsewhere (a library's socket) can be read,
// from the loop.

#include "platform/loop/HandleWatch.h"

#include <functional>

class TDescriptorWatch : public THandleWatch {
public:
    // OnReadable may destroy the watch. Throws ESocketException when the
    // loop's set cannot take the descriptor.
    TDescriptorWatch(int Handle, std::function<void()> AOnReadable);
    // The descriptor stays open: its owner closes it after this is gone.
    ~TDescriptorWatch() override;

protected:
    void Readable() override;
    void Writable() override {}

private:
    std::function<void()> OnReadable;
};
