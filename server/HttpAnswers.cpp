// The answers: document path, file answer, not-found page, streamed answers.
#include "server/HttpConnection.h"
#include "server/FileAnswer.h"

#include "platform/AsciiText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

void THttpConnection::BuildDocument()
{
    if (!Path.empty() && Path[0] == '/')
        Document = DocDir + Path;
    else
        Document = DocDir + "/" + Path;
    if (!Document.empty() && Document.back() == '/')
        Document += DefaultDoc;
    Document = PercentDecode(Document);
}

bool THttpConnection::DocumentExists() const
{
    struct stat info {};
    return DocumentInSite() && ::stat(Document.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool THttpConnection::DocumentInSite() const
{
    // A zero byte would silently cut the name in the system's file calls.
    if (Document.find('\0') != std::string::npos)
        return false;
    std::size_t start = Document.compare(0, DocDir.size(), DocDir) == 0 ? DocDir.size() : 0;
    std::size_t segment = start;
    for (std::size_t i = start; i <= Document.size(); ++i) {
        if (i == Document.size() || Document[i] == '/' || Document[i] == '\\') {
            if (i - segment == 2 && Document[segment] == '.' && Document[segment + 1] == '.')
                return false;
            segment = i + 1;
        }
    }
    return true;
}

void THttpConnection::SendFile(bool WithBody)
{
    SendFile(WithBody, nullptr);
}

void THttpConnection::SendFile(bool WithBody, std::unique_ptr<TFileStream> Opened)
{
    DocContentType = ContentTypeOf(Document);
    DocStream.reset();
    std::unique_ptr<TFileStream> file = Opened ? std::move(Opened) : std::make_unique<TFileStream>(Document);
    // The time of the very file the answer is read from, without a second look-up.
    LastModified = file->ModifiedTime();
    std::int64_t size = file->Size();
    if (size > INT32_MAX)
        throw Exception("File too large to be served: " + Document);
    TFileAnswerRequest request;
    request.RangesApply = WithBody;
    request.Range = RequestHeader("Range");
    request.IfRange = RequestHeader("If-Range");
    request.IfModifiedSince = RequestHeader("If-Modified-Since");
    request.IfNoneMatch = RequestHeader("If-None-Match");
    TFileAnswer answer = ChooseFileAnswer(request, size, LastModified);
    // The body is this span of the file, whichever way it is sent.
    std::int64_t bodyLength = WithBody ? answer.Length : 0;
    file->SetSpan(answer.Offset, bodyLength);
    DocStream = std::move(file);
    NoteAnswer(answer.Status, bodyLength);
    FStreaming = true;
    OnDataSent = Bind(this, &THttpConnection::SendNextChunk);
    QueueText(FileAnswerHead(Version, answer, DocContentType, size, LastModified));
    if (WithBody)
        StreamDocument();
    else
        Send(nullptr, 0);
}

void THttpConnection::SendNotFound()
{
    std::string body = "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY><H1>404 Not Found</H1>"
                       "The requested URL " +
                       HtmlEscape(Path) + " was not found on this server.<P></BODY></HTML>\r\n";
    NoteAnswer(404, static_cast<std::int64_t>(body.size()));
    QueueText(Version + " 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
    SendText(body);
    ShutdownSend();
}

void THttpConnection::SendDocStream()
{
    if (!DocStream) {
        CloseLater();
        return;
    }
    NoteDocStreamAnswer();
    StreamDocument();
}

// A prepared answer tells its status in its first line and its body's
// length by where its head ends.
void THttpConnection::NoteDocStreamAnswer()
{
    if (!AccessLog || !AccessLog->Active())
        return;
    char head[4096];
    std::int64_t start = DocStream->Position();
    int count = DocStream->Read(head, sizeof head);
    DocStream->SetPosition(start);
    std::string_view text(head, static_cast<std::size_t>(count > 0 ? count : 0));
    std::size_t space = text.find(' ');
    int status = 0;
    for (std::size_t i = space == std::string_view::npos ? text.size() : space + 1;
         i < text.size() && text[i] >= '0' && text[i] <= '9' && status < 1000; ++i)
        status = status * 10 + (text[i] - '0');
    std::size_t headEnd = text.find("\r\n\r\n");
    std::int64_t body =
        headEnd == std::string_view::npos ? 0 : DocStream->Size() - start - static_cast<std::int64_t>(headEnd + 4);
    NoteAnswer(status, body);
}

void THttpConnection::StreamDocument()
{
    if (!ChunkBuffer)
        ChunkBuffer = std::make_unique<char[]>(BufSize);
    FStreaming = true;
    OnDataSent = Bind(this, &THttpConnection::SendNextChunk);
    SendNextChunk(this, 0);
}

std::string THttpConnection::RequestHeader(const std::string& Name) const
{
    const std::string prefix = Name + ":";
    std::size_t first = HeaderLines.size() - std::min(HeaderLines.size(), static_cast<std::size_t>(FHeaderLineCount));
    for (std::size_t i = HeaderLines.size(); i-- > first;) {
        const std::string& line = HeaderLines[i];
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
    if (AccessLog && AccessLog->Active())
        AccessLog->Add({PeerAddr(), std::time(nullptr), RequestLine, Status, BodyBytes, HdrReferer, HdrUserAgent});
}

void THttpConnection::SendNextChunk(TObject*, std::uint16_t)
{
    if (!DocStream)
        return;
    RenewTimeLimit(); // the client has taken what was sent
    if (DocStream->FileHandle() >= 0 && DocStream->Size() - DocStream->Position() > BufSize) {
        SendFilePiece();
        return;
    }
    if (!ChunkBuffer) // a header-only answer reaches here without one
        ChunkBuffer = std::make_unique<char[]>(BufSize);
    int count = DocStream->Read(ChunkBuffer.get(), BufSize);
    if (count <= 0) {
        EndDocStream();
        return;
    }
    if (State() != wsConnected)
        return;
    if (DocStream->Position() < DocStream->Size()) {
        // Several chunks, one per pass of the loop: none should leave as a
        // packet of its own where a segment holds more.
        HoldPartialSegments();
        Send(ChunkBuffer.get(), count);
        return;
    }
    // The last chunk: the answer ends with it rather than a pass later, so
    // that the system can send the end of the data together with it.
    QueueText(std::string_view(ChunkBuffer.get(), static_cast<std::size_t>(count)));
    EndDocStream();
}

// A file's body goes from the file to the connection in pieces, one per
// pass of the loop, so that every other connection is served in between;
// the file stays open until they have gone. Its last chunk is read as any
// other stream's, to leave with the end of the answer.
void THttpConnection::SendFilePiece()
{
    if (State() != wsConnected)
        return;
    const std::int64_t at = DocStream->Position();
    const std::int64_t left = DocStream->Size() - at;
    const std::int64_t lastChunk = (left - 1) % BufSize + 1;
    const std::int64_t piece = std::min(FilePieceSize, left - lastChunk);
    DocStream->SetPosition(at + piece);
    QueueFileRange(DocStream->FileHandle(), at, static_cast<std::size_t>(piece));
    HoldPartialSegments();
    Send(nullptr, 0);
}

void THttpConnection::EndDocStream()
{
    DocStream.reset();
    FStreaming = false;
    ShutdownSend();
    PostMessage(Handle(), WM_ANSWER_DONE, 0, 0);
}
