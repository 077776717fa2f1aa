#include "platform/net/LoopRequest.h"

#include "platform/net/LoopTransfer.h"

#include <QObject>
#include <QTimer>

TLoopRequest::TLoopRequest() = default;

TLoopRequest::~TLoopRequest() = default;

void TLoopRequest::Start(std::unique_ptr<TLoopTransfer> Transfer)
{
    Cancel();
    FTransfer = std::move(Transfer);
    CURLcode started = FTransfer->Start();
    if (started == CURLE_OK)
        return;
    // Not once this is gone.
    FPendingFailure = std::make_unique<QObject>();
    QTimer::singleShot(0, FPendingFailure.get(), [this, started] {
        FPendingFailure.release()->deleteLater();
        FTransfer->Fail(started);
    });
}

void TLoopRequest::Cancel()
{
    FTransfer.reset();
    FPendingFailure.reset();
}

bool TLoopRequest::Running() const
{
    return (FTransfer && FTransfer->Running()) || FPendingFailure;
}
