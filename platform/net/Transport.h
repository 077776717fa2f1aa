#pragma once
// What a session's bytes go through: the connection itself, or a protocol
// on it (TLS). The socket chooses one when the session starts and reads and
// writes only through it, so nothing above asks which it is.
//
// Reads and writes answer as the system's calls do: the count, 0 at the
// peer's end (reading), or -1 with errno set (EAGAIN: not now).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

class TTransport {
public:
    TTransport() = default;
    virtual ~TTransport() = default;
    TTransport(const TTransport&) = delete;
    TTransport& operator=(const TTransport&) = delete;

    virtual ssize_t Read(char* Buffer, std::size_t Size) = 0;
    // More: more bytes follow at once, which may wait to share a segment.
    virtual ssize_t Write(const char* Data, std::size_t Size, bool More) = 0;
    // Count bytes of the open file File from Offset; the file's own offset
    // stays where it is. A retry after "not now" sends from the same Offset.
    virtual ssize_t SendFile(int File, std::int64_t Offset, std::size_t Count) = 0;
    // Ends the sending direction; false while that waits for room, when a
    // later call goes on with it (ShutdownWaiting).
    virtual bool Shutdown() = 0;
    virtual bool ShutdownWaiting() const = 0;
    // The session ends in good order, not aborted: the peer is told where
    // the protocol has a word for it.
    virtual void EndCleanly() = 0;

    // Bytes the transport has taken from the connection and not yet given,
    // which the connection's readiness no longer shows.
    virtual bool Pending() const = 0;
    // What one readiness pass reads on to beyond its first read (0: one
    // read; the rest waits in the system, which keeps the socket readable).
    virtual std::size_t ReadPerPass() const = 0;
    // After "not now": the last read waits for the connection to be
    // writable, the last write for it to be readable.
    virtual bool ReadWaitsForWritable() const = 0;
    virtual bool WriteWaitsForReadable() const = 0;
};
