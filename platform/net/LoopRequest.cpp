/*
 * Owns one transfer at a time and turns a start that fails at once into a zero-delay timer, so
 * that the caller's handler never runs inside Start.
 */
#include "platform/net/LoopRequest.h"

#include "platform/net/LoopTransfer.h"


TLoopRequest::TLoopRequest() = default;

TLoopRequest::~TLoopRequest() = default;

void TLoopRequest::Start(std::unique_ptr<TLoopTransfer> Transfer)
{
    Cancel();
    FTransfer = std::move(Transfer);
    CURLcode started = FTransfer->Start();
    if (started == CURLE_OK)
        return;
    // From the loop, as a transfer that started would fail.
    FPendingFailure = std::make_unique<TLoopTimer>([this, started] { FTransfer->Fail(started); });
    FPendingFailure->Start(0);
}

void TLoopRequest::Cancel()
{
    FTransfer.reset();
    FPendingFailure.reset();
}

bool TLoopRequest::Running() const
{
    // A failed start still counts as running until its timer has told it.
    return (FTransfer && FTransfer->Running()) || (FPendingFailure && FPendingFailure->Active());
}
