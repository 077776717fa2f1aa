// The socket's data path: receiving (raw and line mode) and sending.
#include "platform/net/WSocket.h"
#include "platform/net/WSocketNotifiers.h"
#include "platform/net/WSocketTls.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t ReadBlock = 65536;
constexpr std::size_t TlsFilePiece = 16384; // one TLS record

bool WouldBlock(int Error)
{
    return Error == EAGAIN || Error == EWOULDBLOCK;
}

// sendfile knows no MSG_NOSIGNAL: the loop's thread keeps SIGPIPE blocked
// from its first file range on, so that a peer that has gone never ends the
// process, ignored or not, without two calls around every piece. The one a
// failed call raised is taken; one raised by a call cut short stays pending,
// which a blocked signal may.
ssize_t SendFileWithoutSignal(int Socket, int File, off_t* Offset, std::size_t Count)
{
    static thread_local bool pipeBlocked = false;
    sigset_t pipe;
    ::sigemptyset(&pipe);
    ::sigaddset(&pipe, SIGPIPE);
    if (!pipeBlocked)
        pipeBlocked = ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0;
    ssize_t n = ::sendfile(Socket, File, Offset, Count);
    if (n < 0 && errno == EPIPE) {
        const timespec now{0, 0};
        ::sigtimedwait(&pipe, nullptr, &now);
        errno = EPIPE;
    }
    return n;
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
        // A TLS write may need the peer's records to go on; nothing else is read.
        if (FTls && FTls->WriteWantsRead)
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
        if (FTls && FTls->WriteWantsRead)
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
        } else if (FTls && FTls->WriteWantsRead) {
            WatchWrite(false); // the readable socket goes on with it
        } else {
            if (FTls && FTls->ReadWantsWrite)
                PostMessage(Handle(), WM_REOFFER_DATA, 0, 0);
            TryFlush();
        }
    });
}

void TWSocket::ReadIntoHoldBuffer()
{
    if (FTls) {
        ReadTlsIntoHoldBuffer();
        return;
    }
    char block[ReadBlock];
    ssize_t n;
    do {
        n = ::recv(FHSocket, block, sizeof block, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        FReceive.Held.append(block, static_cast<std::size_t>(n));
        DropOverlongLine();
    } else if (n == 0) {
        FReceive.PeerClosed = true;
    } else if (!WouldBlock(errno)) {
        FReceive.PeerClosed = true;
        FReceive.PeerError = errno;
    }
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

    if (TlsPending())
        ReadTlsIntoHoldBuffer();
    if (FLineMode) {
        OfferLines();
    } else if (!FReceive.Held.empty() && State() == wsConnected) {
        std::size_t before = FReceive.Held.size();
        TriggerDataAvailable(0);
        if (!FReceive.Held.empty() && FReceive.Held.size() < before)
            FReceive.ReofferPending = true;
    }
    if (TlsPending() && State() == wsConnected)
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
    if (FTls)
        return ReceiveTls(Buffer, BufferSize);
    ssize_t n;
    do {
        n = ::recv(FHSocket, Buffer, static_cast<std::size_t>(BufferSize), 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && !WouldBlock(errno))) {
        FReceive.PeerError = n < 0 ? errno : 0;
        FReceive.PeerClosed = true;
        if (!FGuard.Offering) // the data handler finishes the close itself
            PostMessage(Handle(), WM_REOFFER_DATA, 0, 0);
        return n == 0 ? 0 : -1;
    }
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
    if (FTls && FTls->CloseNotifyPending) {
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
        ssize_t n = SendSome(FQueue.Bytes.data() + FQueue.Offset, end - FQueue.Offset, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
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

// The file's next bytes: from the file to the connection in the system, or
// under TLS read a record's worth at a time, as they must be encrypted. A
// retry after "not now" reads the same bytes again, as TLS requires.
ssize_t TWSocket::SendFilePiece()
{
    if (!FTls) {
        off_t offset = static_cast<off_t>(FQueue.FileOffset);
        return SendFileWithoutSignal(FHSocket, FQueue.File, &offset, FQueue.FileLeft);
    }
    char piece[TlsFilePiece];
    ssize_t read = ::pread(FQueue.File, piece, std::min(FQueue.FileLeft, sizeof piece), static_cast<off_t>(FQueue.FileOffset));
    return read > 0 ? SendSome(piece, static_cast<std::size_t>(read), 0) : read;
}

// The file's bytes go to the connection; false while they cannot all go
// now.
bool TWSocket::FlushFileRange()
{
    RaiseUnsentBoundWhenTaken();
    while (FQueue.FileLeft > 0) {
        ssize_t n = SendFilePiece();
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
