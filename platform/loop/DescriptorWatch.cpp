/*
 * Passes read readiness of one handle on to a callback, and ends the watch on destruction.
 */
#include "platform/loop/DescriptorWatch.h"

TDescriptorWatch::TDescriptorWatch(int Handle, std::function<void()> AOnReadable) : OnReadable(std::move(AOnReadable))
{
    Watch(Handle);
}

TDescriptorWatch::~TDescriptorWatch()
{
    Release();
}

void TDescriptorWatch::Readable()
{
    std::function<void()> onReadable = OnReadable; // the watch may go in it
    onReadable();
}
