// The socket's data path: receiving (raw and line mode) and sending.
#include "platform/net/WSocket.h"
#include "platform/net/WSocketNotifiers.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t ReadBlock = 65536;

bool WouldBlock(int Error)
{
    return Error == EAGAIN || Error == EWOULDBLOCK;
}

} // namespace

void TWSocket::HandleReadable()
{
    if (FPhase == TSocketPhase::TlsHandshaking) {
        Guarded([&] { ContinueHandshake(); });
        return;
    }
    if (FGuard.Depth > 0) {
        // Offered again once the running handler returns.
        WatchRead(false);
        return;
    }
    if (FReceive.Paused) {
        // A write may wait for the peer's bytes (TLS records); nothing else is read.
        if (FTransport->WriteWaitsForReadable())
            Guarded([&] { TryFlush(); });
        else
            WatchRead(false);
        return;
    }
    if (FPhase == TSocketPhase::Listening) {
        AcceptWaiting();
        return;
    }
    Guarded([&] {
        if (State() != wsConnected)
            return;
        if (FTransport->WriteWaitsForReadable())
            TryFlush();
        ReadIntoHoldBuffer();
        OfferData();
    });
}

void TWSocket::HandleWritable()
{
    Guarded([&] {
        if (FPhase == TSocketPhase::Connecting) {
            FinishConnect();
        } else if (FPhase == TSocketPhase::TlsHandshaking) {
            ContinueHandshake();
        } else if (FTransport->WriteWaitsForReadable()) {
            WatchWrite(false); // the readable socket goes on with it
        } else {
            if (FTransport->ReadWaitsForWritable())
                PostMessage(Handle(), WM_REOFFER_DATA, 0, 0);
            TryFlush();
        }
    });
}

// The first read always, then more while the transport's pass goes on.
void TWSocket::ReadIntoHoldBuffer()
{
    char block[ReadBlock];
    std::size_t taken = 0;
    do {
        ssize_t n = ReadSome(block, sizeof block);
        if (n <= 0)
            return;
        FReceive.Held.append(block, static_cast<std::size_t>(n));
        taken += static_cast<std::size_t>(n);
        DropOverlongLine();
    } while (taken < FTransport->ReadPerPass() && !FReceive.PeerClosed && State() == wsConnected);
}

// The peer's end, or an error, ends the receiving side; a read that waits
// for the connection to be writable has it watched.
ssize_t TWSocket::ReadSome(char* Buffer, std::size_t Size)
{
    ssize_t n = FTransport->Read(Buffer, Size);
    const int error = errno;
    if (n == 0) {
        FReceive.PeerClosed = true;
    } else if (n < 0 && !WouldBlock(error)) {
        FReceive.PeerClosed = true;
        FReceive.PeerError = error;
    } else if (n < 0 && FTransport->ReadWaitsForWritable()) {
        WatchWrite(true);
        errno = error;
    }
    return n;
}

// A write that waits for the peer's bytes has the socket read, paused or not.
ssize_t TWSocket::Written(ssize_t Result)
{
    if (Result < 0 && FReceive.Paused && FTransport->WriteWaitsForReadable()) {
        const int error = errno;
        WatchRead(true);
        errno = error;
    }
    return Result;
}

std::size_t TWSocket::LineLength() const
{
    if (LineEnd.empty())
        return 0;
    std::size_t pos = LineEnd.size() == 1 ? FReceive.Held.find(LineEnd[0]) : FReceive.Held.find(LineEnd);
    return pos == std::string::npos ? 0 : pos + LineEnd.size();
}

// More than LineLimit bytes held without a line end are discarded, as they
// would be when they arrive one by one, whatever the pieces they came in.
void TWSocket::DropOverlongLine()
{
    const std::size_t limit = static_cast<std::size_t>(LineLimit);
    while (FLineMode && State() == wsConnected) {
        std::size_t length = LineLength();
        std::size_t unended = length > 0 ? length - LineEnd.size() : FReceive.Held.size();
        if (unended <= limit || !TriggerLineLimitExceeded())
            return;
        FReceive.Held.erase(0, limit + 1);
    }
}

void TWSocket::OfferData()
{
    FReceive.HeldAtAccept = false;
    if (FReceive.Paused)
        return;
    if (FGuard.Offering) {
        FReceive.ReofferPending = true;
        return;
    }
    FGuard.Offering = true;
    struct TOfferingReset {
        bool& Flag;
        ~TOfferingReset() { Flag = false; }
    } reset{FGuard.Offering};

    if (FTransport->Pending())
        ReadIntoHoldBuffer();
    if (FLineMode) {
        OfferLines();
    } else if (!FReceive.Held.empty() && State() == wsConnected) {
        std::size_t before = FReceive.Held.size();
        TriggerDataAvailable(0);
        if (!FReceive.Held.empty() && FReceive.Held.size() < before)
            FReceive.ReofferPending = true;
    }
    if (FTransport->Pending() && State() == wsConnected)
        FReceive.ReofferPending = true;
    if (FReceive.PeerClosed && State() == wsConnected && !FReceive.ReofferPending)
        FinishPeerClose();
}

void TWSocket::OfferLines()
{
    while (FLineMode && !FReceive.Paused && State() == wsConnected && LineLength() > 0) {
        std::size_t before = FReceive.Held.size();
        TriggerDataAvailable(0);
        if (FReceive.Held.size() == before)
            break; // the handler took nothing; do not spin on it
    }
}

// The peer has gone: what is held is offered as a last piece, then the
// session ends. A peer that only ended its sending still gets every byte
// given to the socket: the session ends once they have gone.
void TWSocket::FinishPeerClose()
{
    if (!FReceive.Held.empty()) {
        TriggerDataAvailable(0);
        if (State() != wsConnected)
            return;
    }
    if (FReceive.PeerError == 0 && (KeepOpenAfterPeerClose() || BufferedByteCount() > 0)) {
        WatchRead(false); // the end of the data keeps the socket readable
        if (!KeepOpenAfterPeerClose()) {
            FSending.CloseWhenSent = true;
            TryFlush(); // bytes only queued would otherwise never leave
        }
        return;
    }
    CloseWithEvent(false, static_cast<std::uint16_t>(FReceive.PeerError));
}

void TWSocket::SetLineMode(bool Value)
{
    if (FLineMode == Value)
        return;
    FLineMode = Value;
    if (FReceive.Held.empty() || State() != wsConnected)
        return;
    if (FGuard.Depth > 0)
        FReceive.ReofferPending = true;
    else
        PostMessage(Handle(), WM_REOFFER_DATA, 0, 0);
}

int TWSocket::Receive(void* Buffer, int BufferSize)
{
    if (BufferSize <= 0)
        return 0;
    if (!FReceive.Held.empty()) {
        std::size_t n = std::min(FReceive.Held.size(), static_cast<std::size_t>(BufferSize));
        std::memcpy(Buffer, FReceive.Held.data(), n);
        FReceive.Held.erase(0, n);
        return static_cast<int>(n);
    }
    if (FHSocket < 0 || FReceive.PeerClosed)
        return FReceive.PeerClosed ? 0 : -1;
    ssize_t n = ReadSome(static_cast<char*>(Buffer), static_cast<std::size_t>(BufferSize));
    // The data handler offers the rest itself once it returns.
    if (!FGuard.Offering && (FReceive.PeerClosed || (n > 0 && FTransport->Pending())))
        PostMessage(Handle(), WM_REOFFER_DATA, 0, 0);
    return static_cast<int>(n);
}

std::string TWSocket::ReceiveText()
{
    std::string text;
    if (FLineMode) {
        std::size_t length = LineLength();
        if (length > 0) {
            text.assign(FReceive.Held, 0, length);
            FReceive.Held.erase(0, length);
            return text;
        }
    }
    if (!FReceive.Held.empty()) {
        text.swap(FReceive.Held);
        return text;
    }
    char block[4096];
    int n = Receive(block, sizeof block);
    if (n > 0)
        text.assign(block, static_cast<std::size_t>(n));
    return text;
}

void TWSocket::DiscardReceivedData()
{
    FReceive.Held.clear();
}

void TWSocket::PauseReceiving(bool Paused)
{
    if (FReceive.Paused == Paused)
        return;
    FReceive.Paused = Paused;
    if (Paused || FHSocket < 0 || State() != wsConnected)
        return;
    if (!FReceive.PeerClosed && FGuard.Depth == 0)
        WatchRead(true);
    PostMessage(Handle(), WM_REOFFER_DATA, 0, 0);
}

void TWSocket::QueueText(std::string_view Text)
{
    FQueue.Bytes.append(Text);
}

int TWSocket::SendText(const std::string& Text)
{
    return Send(Text.data(), static_cast<int>(Text.size()));
}

int TWSocket::Send(const void* Data, int Len)
{
    if (State() != wsConnected || FHSocket < 0)
        return -1;
    if (Len > 0)
        FQueue.Bytes.append(static_cast<const char*>(Data), static_cast<std::size_t>(Len));
    TryFlush();
    return Len < 0 ? 0 : Len;
}

void TWSocket::QueueFileRange(int FileHandle, std::int64_t Offset, std::size_t Count)
{
    if (FQueue.FileLeft > 0)
        throw ESocketException("send: a file range is queued already");
    FQueue.File = FileHandle;
    FQueue.FileOffset = Offset;
    FQueue.FileLeft = Count;
    FQueue.FileAt = FQueue.Bytes.size();
    if (FSending.UnsentBound == 0 && Count > UnsentFloor)
        BoundUnsent(UnsentFloor);
}

// On loopback the system sizes a connection's buffer for 64 KB segments,
// megabytes of it, and a peer that offers a window of a few hundred bytes
// gets them as segments of half that window: thousands of readers that
// take a few bytes now and then would hold gigabytes of the system's
// memory, and each refill would cost the loop hundreds of segments.
void TWSocket::BoundUnsent(std::size_t Bound)
{
    const int value = static_cast<int>(Bound);
    if (::setsockopt(FHSocket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, sizeof value) == 0)
        FSending.UnsentBound = Bound;
    FSending.SentUnderBound = false;
}

// Nothing left unsent: the peer takes more than the bound lets through,
// so the bound, not the peer, sets the pace.
void TWSocket::RaiseUnsentBoundWhenTaken()
{
    if (FSending.UnsentBound == 0 || FSending.UnsentBound >= UnsentCeiling || !FSending.SentUnderBound)
        return;
    int unsent = 0;
    if (::ioctl(FHSocket, SIOCOUTQNSD, &unsent) == 0 && unsent == 0)
        BoundUnsent(std::min(UnsentCeiling, FSending.UnsentBound * 2));
}

void TWSocket::TryFlush()
{
    if (FPhase == TSocketPhase::TlsHandshaking)
        return; // what is queued waits for the handshake
    if (FTransport->ShutdownWaiting()) {
        WatchWrite(false);
        EndSending();
        return;
    }
    for (;;) {
        const std::size_t end = FQueue.FileLeft > 0 ? FQueue.FileAt : FQueue.Bytes.size();
        if (FQueue.Offset >= end) {
            if (FQueue.FileLeft == 0)
                break;
            if (!FlushFileRange())
                return;
            continue;
        }
        // With more due behind these bytes (the file's, or the end of the
        // sending), the system may hold the last of them and send them
        // together with what follows in one segment.
        const bool more = FQueue.FileLeft > 0 || FSending.Side == TSendSide::ShutdownPending;
        ssize_t n = Written(FTransport->Write(FQueue.Bytes.data() + FQueue.Offset, end - FQueue.Offset, more));
        if (n > 0) {
            FQueue.Offset += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && WouldBlock(errno)) {
            WatchWrite(true);
            return;
        }
        FailSending(errno);
        return;
    }
    FQueue.Reset();
    WatchWrite(false);
    if (FSending.PushWhenSent) {
        FSending.PushWhenSent = false;
        ReleaseSegments();
    }
    if (FSending.Side == TSendSide::ShutdownPending)
        EndSending();
    if (FSending.CloseWhenSent) {
        FSending.CloseWhenSent = false;
        Close();
        return;
    }
    if (!FSending.DataSentPending) {
        FSending.DataSentPending = true;
        PostMessage(Handle(), WM_DATA_SENT, 0, 0);
    }
}

// The file's bytes go to the connection; false while they cannot all go
// now.
bool TWSocket::FlushFileRange()
{
    RaiseUnsentBoundWhenTaken();
    while (FQueue.FileLeft > 0) {
        ssize_t n = Written(FTransport->SendFile(FQueue.File, FQueue.FileOffset, FQueue.FileLeft));
        if (n > 0) {
            FQueue.FileOffset += n;
            FQueue.FileLeft -= static_cast<std::size_t>(n);
            FSending.SentUnderBound = FSending.UnsentBound > 0;
            continue;
        }
        if (n == 0) {
            FQueue.FileLeft = 0; // the file became shorter: what is gone is not sent
            break;
        }
        if (errno == EINTR)
            continue;
        if (WouldBlock(errno)) {
            WatchWrite(true);
            return false;
        }
        FailSending(errno);
        return false;
    }
    FQueue.File = -1;
    return true;
}

void TWSocket::FailSending(int Error)
{
    FQueue.Reset();
    WatchWrite(false);
    PostMessage(Handle(), WM_SOCKET_FAILED, static_cast<WPARAM>(Error), 0);
}

void TWSocket::EndSending()
{
    FSending.Side = TSendSide::ShutDown;
    if (!FTransport->Shutdown())
        WatchWrite(true); // the end waits for room to be told
}
