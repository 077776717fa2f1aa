/*
 * Speaks HTTP/2 on one client connection through nghttp2 and serves each request stream as if it
 * were an accepted connection of its own. Received bytes go into the library, whose callbacks lead
 * back into the session's methods; once a request's header block is in, StartStream hands a handle
 * to FServeStream. The answer comes back through AnswerHeadReady and AnswerBodyReady, and Flush
 * moves what the library has ready into the connection. Methods that may run inside a library
 * callback only submit work and call FlushLater, so that sending happens at the end of the loop's
 * pass.
 */
#include "server/Http2Session.h"
#include "server/HttpConnection.h"

#include "platform/loop/HandleWatch.h"
#include "platform/loop/Messages.h"

#include <nghttp2/nghttp2.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// What the session leaves unsent in the connection at most: the rest of
// every answer waits in its stream, under the client's flow control.
constexpr std::size_t SendHold = 64 * 1024;

// UserData is the this pointer given to nghttp2_session_server_new2.
THttp2Session& Of(void* UserData)
{
    return *static_cast<THttp2Session*>(UserData);
}

// Nothing may unwind through the library: a failure ends the session.
template <typename F>
int Guarded(F&& Body)
{
    try {
        return Body();
    } catch (const std::exception&) {
        return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
}

// The sessions with something to send at the end of the pass. Being a set, it holds a session
// once, however many of its streams answered.
std::set<THttp2Session*>& Waiting()
{
    static std::set<THttp2Session*> waiting;
    return waiting;
}

int OnBeginHeaders(nghttp2_session*, const nghttp2_frame* Frame, void* UserData)
{
    // Only the HEADERS that open a request make a stream. Trailers come as HEADERS on a stream
    // that exists already, and BeginHeaders would replace that stream.
    if (Frame->hd.type != NGHTTP2_HEADERS || Frame->headers.cat != NGHTTP2_HCAT_REQUEST)
        return 0;
    return Guarded([&] { return Of(UserData).BeginHeaders(Frame->hd.stream_id); });
}

int OnHeader(nghttp2_session*, const nghttp2_frame* Frame, const std::uint8_t* Name, std::size_t NameLength,
             const std::uint8_t* Value, std::size_t ValueLength, std::uint8_t, void* UserData)
{
    // The same test as in OnBeginHeaders keeps trailer fields from being added to the request's
    // own.
    if (Frame->hd.type != NGHTTP2_HEADERS || Frame->headers.cat != NGHTTP2_HCAT_REQUEST)
        return 0;
    return Guarded([&] {
        return Of(UserData).Header(Frame->hd.stream_id, std::string(reinterpret_cast<const char*>(Name), NameLength),
                                   std::string(reinterpret_cast<const char*>(Value), ValueLength));
    });
}

int OnFrameReceived(nghttp2_session*, const nghttp2_frame* Frame, void* UserData)
{
    return Guarded([&] { return Of(UserData).FrameReceived(Frame->hd.stream_id, Frame->hd.type, Frame->hd.flags); });
}

int OnDataChunk(nghttp2_session*, std::uint8_t, std::int32_t StreamId, const std::uint8_t* Data, std::size_t Size,
                void* UserData)
{
    return Guarded([&] { return Of(UserData).DataReceived(StreamId, Data, Size); });
}

int OnStreamClose(nghttp2_session*, std::int32_t StreamId, std::uint32_t, void* UserData)
{
    return Guarded([&] { return Of(UserData).StreamClosed(StreamId); });
}

// The body as the connection answered it, piece by piece.
ssize_t ReadBody(nghttp2_session*, std::int32_t, std::uint8_t* Buffer, std::size_t Length, std::uint32_t* Flags,
                 nghttp2_data_source* Source, void*)
{
    auto& stream = *static_cast<THttp2Stream*>(Source->ptr);
    std::size_t taken = 0;
    if (Guarded([&] { taken = stream.TakeBody(Buffer, Length); return 0; }) != 0)
        return NGHTTP2_ERR_CALLBACK_FAILURE;
    // With nothing to give yet, NGHTTP2_ERR_DEFERRED takes the stream out of sending until
    // AnswerBodyReady resumes it. Returning 0 here would not pause it.
    if (!stream.Ended())
        return taken > 0 ? static_cast<ssize_t>(taken) : static_cast<ssize_t>(NGHTTP2_ERR_DEFERRED);
    // A body cut short must not end its stream as if it were whole.
    if (!stream.Complete())
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    *Flags |= NGHTTP2_DATA_FLAG_EOF;
    // The last bytes and the end flag can go out together, so taken may be above 0 here.
    return static_cast<ssize_t>(taken);
}

} // namespace

THttp2Session::THttp2Session(THttpConnection& Connection, TServeStream ServeStream, std::function<void()> Renew)
    : FConnection(Connection), FServeStream(std::move(ServeStream)), FRenew(std::move(Renew))
{
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_option* options = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0 || nghttp2_option_new(&options) != 0)
        throw Exception("HTTP/2: out of memory");
    // Each callback finds the session through UserData, so the session must stay at one address
    // while FSession lives.
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, OnBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, OnHeader);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, OnFrameReceived);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, OnDataChunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, OnStreamClose);
    // A request body is let in as fast as its connection reads it.
    nghttp2_option_set_no_auto_window_update(options, 1);
    int made = nghttp2_session_server_new2(&FSession, callbacks, this, options);
    // The session has its own copy of the callbacks and options, so both are freed whether it was
    // made or not.
    nghttp2_session_callbacks_del(callbacks);
    nghttp2_option_del(options);
    if (made != 0)
        throw Exception("HTTP/2: out of memory");
    // The settings have to be the first frame a server sends; they are only queued here, and the
    // Flush at the end of the constructor sends them.
    nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, MaxConcurrentStreams}};
    nghttp2_submit_settings(FSession, NGHTTP2_FLAG_NONE, settings, 1);

    FConnection.SetLineMode(false);
    // Both handlers capture this, which is why the destructor takes them back.
    FConnection.OnDataAvailable = [this](TObject*, std::uint16_t) { Received(); };
    FConnection.OnDataSent = [this](TObject*, std::uint16_t) { Flush(); };
    Flush();
}

THttp2Session::~THttp2Session()
{
    // Without this, FlushWaiting would later call Flush on a session that is gone.
    Waiting().erase(this);
    FConnection.OnDataAvailable = nullptr;
    FConnection.OnDataSent = nullptr;
    // The streams go while FSession still exists, since they were made with a reference to this
    // session.
    FStreams.clear();
    nghttp2_session_del(FSession);
}

void THttp2Session::Received()
{
    char block[16384];
    for (;;) {
        int n = FConnection.Receive(block, sizeof block);
        if (n <= 0)
            break;
        // The callbacks run inside this call, so streams may be opened, fed and closed before it
        // returns.
        if (nghttp2_session_mem_recv(FSession, reinterpret_cast<const std::uint8_t*>(block),
                                     static_cast<std::size_t>(n)) < 0) {
            // Not HTTP/2 as the library speaks it: it has said why, if it could.
            Flush();
            FConnection.CloseLater();
            return;
        }
    }
    FRenew();
    // Reading also makes frames to send, such as acknowledgements of settings and pings, even when
    // no request came in.
    Flush();
}

void THttp2Session::Flush()
{
    // FFlushing stops a second Flush from entering the loop while the first is in it, as could
    // happen when OnDataSent fires during queueing.
    if (FFlushing || FConnection.State() != wsConnected)
        return;
    FFlushing = true;
    bool queued = false;
    // The bound is tested before each piece, so the last piece may pass it: at 65535 bytes held
    // one more is taken, at 65536 none. OnDataSent calls Flush again when the connection has sent
    // some.
    while (FConnection.BufferedByteCount() < SendHold) {
        const std::uint8_t* data = nullptr;
        // The data belongs to the library and is valid only until the next call, so it is queued
        // at once. This call also runs ReadBody to fetch the bodies.
        ssize_t n = nghttp2_session_mem_send(FSession, &data);
        if (n <= 0)
            break;
        FConnection.QueueText(std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n)));
        queued = true;
    }
    FFlushing = false;
    if (queued) {
        FRenew();
        FConnection.PushQueued();
    }
    // The library wants neither direction once the session is over, for example after a GOAWAY
    // when no stream is left.
    if (!nghttp2_session_want_read(FSession) && !nghttp2_session_want_write(FSession))
        FConnection.CloseLater();
}

// nghttp2 forbids sending from inside its callbacks, and StartStream runs in one. An answer that
// is ready at once therefore waits here until the library has returned.
void THttp2Session::FlushLater()
{
    Waiting().insert(this);
    THandleWatch::AtEndOfEachPass(&THttp2Session::FlushWaiting);
}

void THttp2Session::FlushWaiting()
{
    // The set is looked at afresh each time, and the session is taken out before its Flush: a
    // Flush may add sessions or remove them, which would spoil an iterator kept across the call.
    while (!Waiting().empty()) {
        THttp2Session* session = *Waiting().begin();
        Waiting().erase(Waiting().begin());
        session->Flush();
    }
}

void THttp2Session::TimeLimitPassed()
{
    if (!FStreams.empty()) {
        FRenew(); // each stream's connection keeps its own time
        return;
    }
    // The GOAWAY names the last stream that was processed, so the client knows which requests were
    // taken up. It has to be flushed before the connection is told to close.
    nghttp2_submit_goaway(FSession, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(FSession),
                          NGHTTP2_NO_ERROR, nullptr, 0);
    Flush();
    FConnection.CloseLater();
}

THttp2Stream* THttp2Session::Find(std::int32_t StreamId) const
{
    auto it = FStreams.find(StreamId);
    return it == FStreams.end() ? nullptr : it->second.get();
}

int THttp2Session::BeginHeaders(std::int32_t StreamId)
{
    // The map owns the stream through a pointer, so its address stays the same while other streams
    // come and go; AnswerHeadReady gives that address to the library.
    FStreams[StreamId] = std::make_unique<THttp2Stream>(*this, StreamId);
    return 0;
}

int THttp2Session::Header(std::int32_t StreamId, const std::string& Name, const std::string& Value)
{
    THttp2Stream* stream = Find(StreamId);
    if (stream && !stream->AddField(Name, Value))
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    return 0;
}

int THttp2Session::FrameReceived(std::int32_t StreamId, std::uint8_t Type, std::uint8_t Flags)
{
    // Frames of the connection itself have stream 0, for which Find gives nullptr.
    THttp2Stream* stream = Find(StreamId);
    if (stream && Type == NGHTTP2_HEADERS && (Flags & NGHTTP2_FLAG_END_HEADERS) != 0)
        StartStream(*stream);
    return 0;
}

void THttp2Session::StartStream(THttp2Stream& Stream)
{
    const std::string head = Stream.RequestHead();
    if (head.empty()) {
        // A reset is only queued here. It goes out with the Flush that ends Received.
        nghttp2_submit_rst_stream(FSession, NGHTTP2_FLAG_NONE, Stream.Id, NGHTTP2_PROTOCOL_ERROR);
        return;
    }
    TAcceptedConnection accepted;
    socklen_t length = sizeof accepted.Peer;
    // The stream's own handle cannot tell who the client is, so the address is taken from the real
    // connection. If that fails, the family says that it is unknown.
    if (::getpeername(FConnection.HSocket(), reinterpret_cast<sockaddr*>(&accepted.Peer), &length) != 0)
        accepted.Peer.ss_family = AF_UNSPEC;
    accepted.AcceptedAt = GetTickCount64();
    accepted.Handle = Stream.Open(head);
    if (accepted.Handle < 0) {
        // REFUSED_STREAM tells the client that nothing of the request was processed, so it may
        // send it again.
        nghttp2_submit_rst_stream(FSession, NGHTTP2_FLAG_NONE, Stream.Id, NGHTTP2_REFUSED_STREAM);
        return;
    }
    try {
        FServeStream(accepted);
    } catch (const std::exception&) {
        // Its connection has been closed or ended; the stream ends here.
        nghttp2_submit_rst_stream(FSession, NGHTTP2_FLAG_NONE, Stream.Id, NGHTTP2_INTERNAL_ERROR);
    }
}

int THttp2Session::DataReceived(std::int32_t StreamId, const std::uint8_t* Data, std::size_t Size)
{
    THttp2Stream* stream = Find(StreamId);
    if (!stream) {
        // Automatic window updates are off, so bytes without a stream must be given back by hand.
        // Otherwise the connection's window would shrink for good and in the end stall every
        // upload.
        nghttp2_session_consume_connection(FSession, Size);
        return 0;
    }
    // These bytes are not given back yet; BodyPassed does so as they are passed on, which slows
    // the client to the pace of the reader.
    stream->AddBody(reinterpret_cast<const char*>(Data), Size);
    return 0;
}

int THttp2Session::StreamClosed(std::int32_t StreamId)
{
    // The connection's window gets back what the stream took and never passed on.
    if (THttp2Stream* stream = Find(StreamId); stream && stream->BodyHeld() > 0)
        nghttp2_session_consume_connection(FSession, stream->BodyHeld());
    FStreams.erase(StreamId);
    return 0;
}

void THttp2Session::AnswerHeadReady(THttp2Stream& Stream)
{
    const std::string status = std::to_string(Stream.Status());
    std::vector<nghttp2_nv> fields;
    // The fields hold pointers into the strings, not copies, so each string must live until
    // nghttp2_submit_response has copied it.
    auto add = [&fields](const std::string& Name, const std::string& Value) {
        fields.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(Name.data())),
                          reinterpret_cast<std::uint8_t*>(const_cast<char*>(Value.data())), Name.size(),
                          Value.size(), NGHTTP2_NV_FLAG_NONE});
    };
    // A named string, because a literal passed to add would become a temporary that is gone before
    // the submit. HTTP/2 wants :status ahead of the ordinary fields.
    const std::string statusName = ":status";
    add(statusName, status);
    for (const THttp2Field& field : Stream.Fields())
        add(field.first, field.second);
    nghttp2_data_provider body{};
    // The library keeps this pointer and passes it to ReadBody, so the stream must outlive the
    // answer; StreamClosed is where it is erased.
    body.source.ptr = &Stream;
    body.read_callback = ReadBody;
    if (nghttp2_submit_response(FSession, Stream.Id, fields.data(), fields.size(), &body) != 0)
        nghttp2_submit_rst_stream(FSession, NGHTTP2_FLAG_NONE, Stream.Id, NGHTTP2_INTERNAL_ERROR);
    FlushLater();
}

void THttp2Session::AnswerBodyReady(THttp2Stream& Stream)
{
    // Undoes the deferral from ReadBody, which is then asked again during the next Flush.
    nghttp2_session_resume_data(FSession, Stream.Id);
    FlushLater();
}

void THttp2Session::AnswerFailed(THttp2Stream& Stream)
{
    // The reset affects this stream alone and tells the client that the answer is not whole.
    nghttp2_submit_rst_stream(FSession, NGHTTP2_FLAG_NONE, Stream.Id, NGHTTP2_INTERNAL_ERROR);
    FlushLater();
}

void THttp2Session::BodyPassed(THttp2Stream& Stream, std::size_t Bytes)
{
    // Gives the bytes back to both the stream's window and the connection's. The window update
    // this may cause is sent by the later Flush.
    nghttp2_session_consume(FSession, Stream.Id, Bytes);
    FlushLater();
}
