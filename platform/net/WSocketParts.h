#pragma once
// The parts a socket's session is made of. Each starts as a new session
// finds it; Reset brings it back there.

#include <cstddef>
#include <cstdint>
#include <string>

// The sending direction: open, ending once what is queued has gone, ended.
enum class TSendSide { Open, ShutdownPending, ShutDown };

// The receiving side: what came and is not yet read, and how the peer's
// sending ended.
struct TReceivingSide {
    std::string Held;         // received, not yet read by the handler
    bool PeerClosed = false;
    int PeerError = 0;
    bool Paused = false;
    bool HeldAtAccept = false; // Held (or the peer's end) was read before the connection was taken
    bool ReofferPending = false; // offered again once the handlers have returned

    void Reset()
    {
        Held.clear(); // keeps its room for the next session's bytes
        PeerClosed = false;
        PeerError = 0;
        Paused = false;
        HeldAtAccept = false;
        ReofferPending = false;
    }
};

// The sending queue: bytes given and not yet written, and the file range
// that goes behind the first At of them.
struct TSendQueue {
    std::string Bytes;
    std::size_t Offset = 0; // written so far
    int File = -1;
    std::int64_t FileOffset = 0;
    std::size_t FileLeft = 0;
    std::size_t FileAt = 0;

    std::size_t Count() const { return Bytes.size() - Offset + FileLeft; }
    void Reset()
    {
        Bytes.clear();
        Offset = 0;
        File = -1;
        FileOffset = 0;
        FileLeft = 0;
        FileAt = 0;
    }
};

// What the sending direction does once the queue has gone, and how it
// paces the system.
struct TSendingSide {
    TSendSide Side = TSendSide::Open;
    bool CloseWhenSent = false;
    bool PushWhenSent = false;
    bool DataSentPending = false; // OnDataSent on its way
    bool HoldingSegments = false;
    bool NoDelay = false;
    std::size_t UnsentBound = 0; // 0: the system's own
    bool SentUnderBound = false; // since the bound was last set

    void Reset() { *this = TSendingSide(); }
};

// This socket's handlers on the stack. It outlives sessions: a handler may
// end one and start the next, and is still running.
struct THandlerGuard {
    int Depth = 0;
    int CloseAtDepth = 0; // the handler whose end closes (CloseLater), 0 for none
    bool Offering = false; // the data handler is on the stack
};

// The lookup whose answer is awaited, and the last one answered.
struct TLookupWait {
    std::uint64_t Awaited = 0; // 0 for none
    std::uint64_t Made = 0;
    std::string Result;

    std::uint64_t Start() { return Awaited = ++Made; }
    // Awaits nothing: an answer still on its way is dropped.
    void Reset() { Awaited = 0; }
};

// The peer's address and port as text, asked of the system once.
struct TPeerText {
    std::string Addr;
    std::string Port;

    void Reset()
    {
        Addr.clear();
        Port.clear();
    }
};
