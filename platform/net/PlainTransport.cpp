#include "platform/net/PlainTransport.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>

namespace {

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

ssize_t TPlainTransport::Read(char* Buffer, std::size_t Size)
{
    ssize_t n;
    do {
        n = ::recv(FHandle, Buffer, Size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t TPlainTransport::Write(const char* Data, std::size_t Size, bool More)
{
    return ::send(FHandle, Data, Size, MSG_NOSIGNAL | (More ? MSG_MORE : 0));
}

ssize_t TPlainTransport::SendFile(int File, std::int64_t Offset, std::size_t Count)
{
    off_t offset = static_cast<off_t>(Offset);
    return SendFileWithoutSignal(FHandle, File, &offset, Count);
}

bool TPlainTransport::Shutdown()
{
    ::shutdown(FHandle, SHUT_WR);
    return true;
}
