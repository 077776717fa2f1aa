#pragma once
// HTTP/2 on a connection whose TLS handshake chose it: the session takes the
// connection's bytes both ways, and each stream's request is served as its
// own HTTP connection (see Http2Stream.h). Framing, flow control and header
// compression are the library's.

#include "platform/net/WSocket.h"
#include "server/Http2Stream.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

struct nghttp2_session;
class THttpConnection;

// The most streams a client may have open at once.
constexpr std::uint32_t MaxConcurrentStreams = 100;

class THttp2Session final : public THttp2Stream::TOwner {
public:
    // ServeStream makes a connection of the server from an accepted one;
    // Renew renews the connection's time limit.
    using TServeStream = std::function<void(const TAcceptedConnection& Accepted)>;

    THttp2Session(THttpConnection& Connection, TServeStream ServeStream, std::function<void()> Renew);
    ~THttp2Session() override;
    THttp2Session(const THttp2Session&) = delete;
    THttp2Session& operator=(const THttp2Session&) = delete;

    // The connection's time limit has passed: an idle session ends in good
    // order, one with open streams waits for them.
    void TimeLimitPassed();

    // Callbacks of the library.
    int BeginHeaders(std::int32_t StreamId);
    int Header(std::int32_t StreamId, const std::string& Name, const std::string& Value);
    int FrameReceived(std::int32_t StreamId, std::uint8_t Type, std::uint8_t Flags);
    int DataReceived(std::int32_t StreamId, const std::uint8_t* Data, std::size_t Size);
    int StreamClosed(std::int32_t StreamId);

private:
    void AnswerHeadReady(THttp2Stream& Stream) override;
    void AnswerBodyReady(THttp2Stream& Stream) override;
    void AnswerFailed(THttp2Stream& Stream) override;
    void BodyPassed(THttp2Stream& Stream, std::size_t Bytes) override;

    void Received();
    void StartStream(THttp2Stream& Stream);
    THttp2Stream* Find(std::int32_t StreamId) const;
    // Frames go to the connection while it holds little unsent; at the end
    // of the loop's pass when asked from a stream.
    void Flush();
    void FlushLater();
    static void FlushWaiting();

    THttpConnection& FConnection;
    TServeStream FServeStream;
    std::function<void()> FRenew;
    nghttp2_session* FSession = nullptr;
    std::map<std::int32_t, std::unique_ptr<THttp2Stream>> FStreams;
    bool FFlushing = false;
};
