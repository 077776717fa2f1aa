// The answers: document path, file answer, not-found page, streamed answers.
#include "server/HttpConnection.h"
#include "server/FileAnswer.h"
#include "server/KeepAlive.h"
#include "server/Representation.h"

#include "platform/net/AsciiText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

void THttpConnection::BuildDocument()
{
    Request().Document = DocumentPath(true);
}

std::string THttpConnection::DocumentPath(bool WithDefaultDoc) const
{
    const THttpRequestState& request = Request();
    std::string document =
        !request.Path.empty() && request.Path[0] == '/' ? DocDir + request.Path : DocDir + "/" + request.Path;
    if (WithDefaultDoc && !document.empty() && document.back() == '/')
        document += DefaultDoc;
    return PercentDecode(document);
}

bool THttpConnection::DocumentExists() const
{
    struct stat info {};
    return DocumentInSite() && ::stat(Request().Document.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool THttpConnection::DocumentInSite() const
{
    return InSite(Request().Document);
}

bool THttpConnection::InSite(const std::string& Path) const
{
    // A zero byte would silently cut the name in the system's file calls.
    if (Path.find('\0') != std::string::npos)
        return false;
    std::size_t start = Path.compare(0, DocDir.size(), DocDir) == 0 ? DocDir.size() : 0;
    std::size_t segment = start;
    for (std::size_t i = start; i <= Path.size(); ++i) {
        if (i == Path.size() || Path[i] == '/' || Path[i] == '\\') {
            if (i - segment == 2 && Path[segment] == '.' && Path[segment + 1] == '.')
                return false;
            segment = i + 1;
        }
    }
    return true;
}

bool THttpConnection::AnswerFolder(bool WithBody)
{
    const THttpRequestState& request = Request();
    const std::string folder = DocumentPath(false);
    struct stat info {};
    if (!InSite(folder) || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        (Unlisted && Unlisted(folder)))
        return false;
    if (request.Path.back() != '/') {
        const std::string location = FolderLocation(request.Path, request.Params);
        SendPrepared(request.Version + " 301 Moved Permanently\r\nLocation: " + location + "\r\n", "text/html",
                     "<HTML><HEAD><TITLE>301 Moved Permanently</TITLE></HEAD><BODY><H1>301 Moved Permanently</H1>"
                     "The document has moved <A HREF=\"" + HtmlEscape(location) + "\">here</A>.</BODY></HTML>\r\n",
                     WithBody);
        return true;
    }
    // An existing default document that cannot be read is not found, as without the listing.
    if (::stat(request.Document.c_str(), &info) == 0)
        return false;
    std::vector<TFolderEntry> entries;
    if (!ReadFolderEntries(folder, Unlisted, entries))
        return false;
    SendPrepared(request.Version + " 200 OK\r\n", "text/html; charset=utf-8",
                 FolderListingPage(PercentDecode(request.Path), entries), WithBody);
    return true;
}

void THttpConnection::SendPrepared(const std::string& Head, const std::string& ContentType, const std::string& Body,
                                   bool WithBody)
{
    std::string answer = Head + "Content-Type: " + ContentType + "\r\nContent-Length: " + std::to_string(Body.size()) +
                         "\r\n" + DateLine() + ConnectionLine() + "\r\n";
    if (WithBody)
        answer += Body;
    Request().DocStream = std::make_unique<TMemoryStream>(std::move(answer));
    SendDocStream();
}

void THttpConnection::SendFile(bool WithBody)
{
    SendFile(WithBody, nullptr);
}

void THttpConnection::SendFile(bool WithBody, std::unique_ptr<TFileStream> Opened)
{
    THttpRequestState& request = Request();
    request.DocContentType = ContentTypeOf(request.Document);
    request.DocStream.reset();
    std::unique_ptr<TFileStream> file = Opened ? std::move(Opened) : std::make_unique<TFileStream>(request.Document);
    if (file->Size() > INT32_MAX)
        throw Exception("File too large to be served: " + request.Document);
    TFileAnswerRequest conditions;
    conditions.RangesApply = WithBody;
    conditions.Range = RequestHeader("Range");
    conditions.IfRange = RequestHeader("If-Range");
    conditions.IfModifiedSince = RequestHeader("If-Modified-Since");
    conditions.IfNoneMatch = RequestHeader("If-None-Match");
    // Only an answer whose head may differ from the plain one's chooses a form.
    TRepresentation representation =
        Persistent ? ChooseRepresentation({request.HdrAcceptEncoding, conditions.Range}, request.Document,
                                          request.DocContentType, std::move(file), SiteCompressionCache())
                   : TRepresentation(std::move(file));
    // The time of the very file the answer is read from, without a second look-up.
    request.LastModified = representation.LastModified();
    const std::int64_t size = representation.Size();
    TFileAnswer answer = ChooseFileAnswer(conditions, size, request.LastModified, representation.Lines().EntityTag);
    // The body is this span of the form, whichever way it is sent.
    std::int64_t bodyLength = WithBody ? answer.Length : 0;
    request.DocStream = representation.TakeBody(answer.Offset, bodyLength);
    NoteAnswer(answer.Status, bodyLength);
    QueueText(WithExtraHeaderLines(FileAnswerHead(request.Version, answer, request.DocContentType, size,
                                                  request.LastModified, ConnectionLine(), representation.Lines())));
    StreamDocument();
}

void THttpConnection::SendNotFound()
{
    std::string body = "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY><H1>404 Not Found</H1>"
                       "The requested URL " +
                       HtmlEscape(Request().Path) + " was not found on this server.<P></BODY></HTML>\r\n";
    NoteAnswer(404, static_cast<std::int64_t>(body.size()));
    QueueText(WithExtraHeaderLines(Request().Version + " 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n" + DateLine() + ConnectionLine() + "\r\n"));
    SendText(body);
    if (FKeepOpen)
        PushQueued();
    else
        ShutdownSend();
    // A streamed answer ends when its stream does.
    if (FPhase == TAnswerPhase::Answering || FPhase == TAnswerPhase::ReadingBody)
        FPhase = TAnswerPhase::Done;
}

void THttpConnection::SendDocStream()
{
    THttpRequestState& request = Request();
    if (!request.DocStream) {
        CloseAfterAnswer();
        CloseLater();
        return;
    }
    // A prepared answer is small and held in memory: its head gets the lines too.
    if (!ExtraHeaderLines.empty() && request.DocStream->FileHandle() < 0) {
        std::string answer(static_cast<std::size_t>(request.DocStream->Size() - request.DocStream->Position()), '\0');
        answer.resize(static_cast<std::size_t>(std::max(0, request.DocStream->Read(answer.data(), static_cast<int>(answer.size())))));
        std::size_t headEnd = answer.find("\r\n\r\n");
        if (headEnd != std::string::npos)
            answer = WithExtraHeaderLines(answer.substr(0, headEnd + 4)) + answer.substr(headEnd + 4);
        request.DocStream = std::make_unique<TMemoryStream>(std::move(answer));
    }
    // The head is read once for both of its readers.
    const bool logged = AccessLog && AccessLog->Active();
    if (FKeepOpen || logged) {
        const std::string head = PreparedHead();
        if (FKeepOpen && !PreparedAnswerKeepsConnection(head))
            CloseAfterAnswer();
        if (logged)
            NoteDocStreamAnswer(head);
    }
    StreamDocument();
}

// A prepared answer tells its status in its first line and its body's
// length by where its head ends.
void THttpConnection::NoteDocStreamAnswer(std::string_view Head)
{
    const THttpRequestState& request = Request();
    const std::int64_t start = request.DocStream->Position();
    std::string_view text = Head;
    std::size_t space = text.find(' ');
    int status = 0;
    for (std::size_t i = space == std::string_view::npos ? text.size() : space + 1;
         i < text.size() && text[i] >= '0' && text[i] <= '9' && status < 1000; ++i)
        status = status * 10 + (text[i] - '0');
    std::size_t headEnd = text.find("\r\n\r\n");
    std::int64_t body = headEnd == std::string_view::npos
                            ? 0
                            : request.DocStream->Size() - start - static_cast<std::int64_t>(headEnd + 4);
    NoteAnswer(status, body);
}

std::string THttpConnection::WithExtraHeaderLines(std::string Head) const
{
    if (ExtraHeaderLines.empty() || Head.size() < 4)
        return Head;
    // A Connection line stays the last before the empty one.
    std::size_t connection = Head.find("\r\nConnection:");
    Head.insert(connection == std::string::npos ? Head.size() - 2 : connection + 2, ExtraHeaderLines);
    return Head;
}

std::string THttpConnection::PreparedHead() const
{
    TStream& stream = *Request().DocStream;
    char head[4096];
    std::int64_t start = stream.Position();
    int count = stream.Read(head, sizeof head);
    stream.SetPosition(start);
    return std::string(head, static_cast<std::size_t>(count > 0 ? count : 0));
}

void THttpConnection::StreamDocument()
{
    FPhase = TAnswerPhase::Streaming;
    OnDataSent = Bind(this, &THttpConnection::SendNextChunk);
    SendNextChunk(this, 0);
}

bool THttpConnection::StreamingAnswer() const
{
    return FPhase == TAnswerPhase::Streaming || FPhase == TAnswerPhase::SendingLastPiece;
}

bool THttpConnection::AnswerEndWritten() const
{
    return FPhase == TAnswerPhase::SendingLastPiece || FPhase == TAnswerPhase::Done;
}

std::string THttpConnection::RequestHeader(const std::string& Name) const
{
    const THttpRequestState& request = Request();
    const std::string prefix = Name + ":";
    const std::vector<std::string>& lines = request.HeaderLines;
    for (std::size_t i = lines.size(); i-- > 0;) {
        const std::string& line = lines[i];
        if (!StartsText(line, prefix))
            continue;
        std::size_t start = line.find_first_not_of(" \t", prefix.size());
        if (start == std::string::npos)
            return std::string();
        return line.substr(start, line.find_last_not_of(" \t") - start + 1);
    }
    return std::string();
}

void THttpConnection::NoteAnswer(int Status, std::int64_t BodyBytes)
{
    const THttpRequestState& request = Request();
    if (AccessLog && AccessLog->Active())
        AccessLog->Add({PeerAddr(), std::time(nullptr), request.RequestLine, Status, BodyBytes, request.HdrReferer,
                        request.HdrUserAgent});
}

void THttpConnection::SendNextChunk(TObject*, std::uint16_t)
{
    if (!StreamingAnswer())
        return;
    THttpRequestState& request = Request();
    RenewTimeLimit(); // the client has taken what was sent
    if (FPhase == TAnswerPhase::SendingLastPiece) {
        AnswerSent();
        return;
    }
    // A body that fits in one chunk leaves with the head in one write.
    if (request.DocStream->FileHandle() >= 0 && request.DocStream->Size() - request.DocStream->Position() > BufSize) {
        SendFilePiece();
        return;
    }
    // One for the thread: each chunk is in the send buffer before the next is read.
    static char chunk[BufSize];
    int count = request.DocStream->Read(chunk, BufSize);
    if (count <= 0) {
        EndAnswer();
        AnswerSent();
        return;
    }
    if (State() != wsConnected)
        return;
    if (request.DocStream->Position() < request.DocStream->Size()) {
        // Several chunks, one per pass of the loop: none should leave as a
        // packet of its own where a segment holds more.
        HoldPartialSegments();
        Send(chunk, count);
        return;
    }
    // The last chunk: the answer ends with it rather than a pass later, so
    // that the system can send the end of the data together with it.
    QueueText(std::string_view(chunk, static_cast<std::size_t>(count)));
    EndAnswer();
    AnswerSent();
}

// A file's body goes from the file to the connection in pieces, one per
// pass of the loop, so that every other connection is served in between.
// The answer ends with its last piece, in the same pass, so that the system
// sends the end of the data with what follows it; the file stays open until
// the piece has gone.
void THttpConnection::SendFilePiece()
{
    THttpRequestState& request = Request();
    if (State() != wsConnected)
        return;
    const std::int64_t at = request.DocStream->Position();
    const std::int64_t left = request.DocStream->Size() - at;
    // No tail of a chunk or less is left for a piece of its own.
    const std::int64_t piece = left <= FilePieceSize + BufSize ? left : FilePieceSize;
    request.DocStream->SetPosition(at + piece);
    QueueFileRange(request.DocStream->FileHandle(), at, static_cast<std::size_t>(piece));
    HoldPartialSegments();
    if (request.DocStream->Position() < request.DocStream->Size()) {
        Send(nullptr, 0);
        return;
    }
    EndAnswer();
    if (BufferedByteCount() == 0)
        AnswerSent();
    else
        FPhase = TAnswerPhase::SendingLastPiece;
}

// The connection ends its sending, or pushes out the end of the answer,
// once what is queued has gone.
void THttpConnection::EndAnswer()
{
    if (FKeepOpen)
        PushQueued();
    else
        ShutdownSend();
}

void THttpConnection::AnswerSent()
{
    Request().DocStream.reset();
    FPhase = TAnswerPhase::Done;
    PostMessage(Handle(), WM_ANSWER_DONE, 0, 0);
}
