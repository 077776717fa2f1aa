// The answers: document path, file answer, not-found page, streamed answers.
#include "server/HttpConnection.h"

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
    DocStream = std::move(file);
    if (size > INT32_MAX)
        throw Exception("File too large to be served: " + Document);
    if (!WithBody)
        DocStream->SetPosition(size);
    FStreaming = true;
    OnDataSent = Bind(this, &THttpConnection::SendNextChunk);
    std::string head = Version + " 200 OK\r\nContent-Type: " + DocContentType +
                       "\r\nContent-Length: " + std::to_string(size) + "\r\n";
    if (LastModified != 0)
        head += "Last-Modified: " + HttpDate(LastModified) + " GMT\r\n";
    head += "Connection: close\r\n\r\n";
    QueueText(head);
    if (WithBody)
        SendDocStream();
    else
        Send(nullptr, 0);
}

void THttpConnection::SendNotFound()
{
    std::string body = "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY><H1>404 Not Found</H1>"
                       "The requested URL " +
                       HtmlEscape(Path) + " was not found on this server.<P></BODY></HTML>\r\n";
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
    if (!ChunkBuffer)
        ChunkBuffer = std::make_unique<char[]>(BufSize);
    FStreaming = true;
    OnDataSent = Bind(this, &THttpConnection::SendNextChunk);
    SendNextChunk(this, 0);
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
