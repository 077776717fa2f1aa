/*
 * Carries one stream's request and answer through two text buffers over a non-blocking socket
 * pair. The collected fields become the head that Open queues, AddBody appends behind it, and
 * FlushRequest sends what the pair takes, telling the owner how much body went. Answer bytes
 * gather in a second buffer until ParseHead cuts the head off; what remains is body for TakeBody.
 * How full the buffers are decides which events are watched, so sending, reading and taking each
 * finish with UpdateWatch.
 */
#include "server/Http2Stream.h"
#include "server/HttpRequest.h"

#include "platform/net/AsciiText.h"
#include "platform/net/WSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace {

// What the session holds of an answer at most: the connection waits in
// the pair while the client has not taken it.
constexpr std::size_t AnswerHold = 64 * 1024;
constexpr std::size_t MaxAnswerHead = 64 * 1024;

// Neither blanks nor control bytes: the text goes into a request line.
bool IsLineWord(const std::string& Text)
{
    return !Text.empty() && std::none_of(Text.begin(), Text.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
        // control bytes.
        return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
    });
}

// Fields that belong to one HTTP/1 connection, not to an HTTP/2 answer.
bool IsConnectionField(const std::string& Name)
{
    // The comparison is exact, so the caller lowers the name first. HTTP/2 counts a message with
    // such fields as malformed.
    return Name == "connection" || Name == "keep-alive" || Name == "proxy-connection" ||
           Name == "transfer-encoding" || Name == "upgrade";
}

// The three digits after the status line's first blank; 0 when there are none.
int StatusOf(std::string_view Line)
{
    std::size_t space = Line.find(' ');
    // "HTTP/1.1 200" just passes: the blank is at 8 and the size is 12.
    if (space == std::string_view::npos || Line.size() < space + 4)
        return 0;
    int status = 0;
    for (char c : Line.substr(space + 1, 3)) {
        if (c < '0' || c > '9')
            return 0;
        status = status * 10 + (c - '0');
    }
    return status;
}

} // namespace

THttp2Stream::THttp2Stream(TOwner& Owner, std::int32_t AId) : Id(AId), FOwner(Owner) {}

THttp2Stream::~THttp2Stream()
{
    if (FHandle < 0)
        return;
    // The watch ends before the close, as the system may give a closed number to another
    // descriptor.
    Forget();
    ::close(FHandle);
}

bool THttp2Stream::AddField(const std::string& Name, const std::string& Value)
{
    FHeadBytes += Name.size() + Value.size() + 4;
    if (FHeadBytes > MaxHeaderBytes || FLines.size() >= static_cast<std::size_t>(MaxHeaderLines))
        FTooLarge = true;
    if (FTooLarge)
        return false;
    if (Name == ":method")
        FMethod = Value;
    else if (Name == ":path")
        FPath = Value;
    else if (Name == ":authority")
        FAuthority = Value;
    else if (!Name.empty() && Name[0] != ':')
        FLines.push_back(Name + ": " + Value + "\r\n");
    return true;
}

std::string THttp2Stream::RequestHead() const
{
    if (!IsLineWord(FMethod) || !IsLineWord(FPath) || FMethod == "CONNECT")
        return std::string();
    std::string head = FMethod + " " + FPath + " HTTP/2.0\r\n";
    // A client may split its cookies over several fields; a request has one.
    std::string cookies;
    bool hasHost = false;
    for (const std::string& line : FLines) {
        if (StartsText(line, "cookie:")) {
            // Cuts the 7 characters of "cookie:" and the 2 of the line end: "cookie: a=1\r\n" has
            // 13, which leaves the 4 of " a=1". With a second field b=2 the result is "a=1; b=2".
            cookies += (cookies.empty() ? "" : "; ") + std::string(TrimBlanks(std::string_view(line).substr(7, line.size() - 9)));
            continue;
        }
        hasHost = hasHost || StartsText(line, "host:");
        head += line;
    }
    // A host field the client sent itself wins over :authority.
    if (!hasHost && !FAuthority.empty())
        head += "host: " + FAuthority + "\r\n";
    if (!cookies.empty())
        head += "cookie: " + cookies + "\r\n";
    return head + "\r\n";
}

int THttp2Stream::Open(const std::string& Head)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    FHandle = pair[0];
    try {
        // FHandle is set already, so if this throws the destructor still closes our end; only the
        // other end is closed here.
        Watch(FHandle);
    } catch (const ESocketException&) {
        ::close(pair[1]);
        return -1;
    }
    FToConnection = Head;
    FlushRequest();
    // The caller owns this end from here on and has to close it.
    return pair[1];
}

void THttp2Stream::AddBody(const char* Data, std::size_t Size)
{
    FToConnection.append(Data, Size);
    FBodyQueued += Size;
    FlushRequest();
}

void THttp2Stream::FlushRequest()
{
    while (!FToConnection.empty() && FHandle >= 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal that would end
        // the process.
        ssize_t n = ::send(FHandle, FToConnection.data(), FToConnection.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // The connection has gone; its answer tells the rest. What it
                // will never read counts as passed, for the client's window.
                std::size_t dropped = FBodyQueued;
                // Cleared before the owner is called, so that BodyHeld already gives 0 there.
                FToConnection.clear();
                FBodyQueued = 0;
                if (dropped > 0)
                    FOwner.BodyPassed(*this, dropped);
            }
            break;
        }
        FToConnection.erase(0, static_cast<std::size_t>(n));
        // Whatever is still queued of the body is its end.
        std::size_t passed = FBodyQueued - std::min(FBodyQueued, FToConnection.size());
        // With a head of 200 and a body of 1000 queued, a send of 500 leaves 700, so 300 body
        // bytes passed. A send of 150 leaves 1050 and passes none. The loop goes on after
        // BodyPassed, so the owner must not destroy the stream inside it.
        FBodyQueued -= passed;
        if (passed > 0)
            FOwner.BodyPassed(*this, passed);
    }
    UpdateWatch();
}

void THttp2Stream::UpdateWatch()
{
    if (FHandle < 0)
        return;
    SetWrite(!FToConnection.empty());
    // A full buffer stops the reading until TakeBody makes room.
    SetRead(!FAnswerEnded && FAnswer.size() < AnswerHold);
}

void THttp2Stream::Readable()
{
    ReadAnswer();
}

void THttp2Stream::Writable()
{
    FlushRequest();
}

void THttp2Stream::ReadAnswer()
{
    bool more = false;
    while (!FAnswerEnded && FAnswer.size() < AnswerHold) {
        char block[16384];
        // With 60000 bytes held, at most 5536 are asked for, so the buffer never outgrows
        // AnswerHold.
        ssize_t n = ::recv(FHandle, block, std::min(sizeof block, AnswerHold - FAnswer.size()), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // A read error ends the answer just as a close does; Complete tells whether the declared
        // body came.
        if (n <= 0) {
            FAnswerEnded = true;
            break;
        }
        FAnswer.append(block, static_cast<std::size_t>(n));
        more = true;
    }
    // Done before the owner is called: nothing here touches the stream after AnswerFailed,
    // AnswerHeadReady or AnswerBodyReady.
    UpdateWatch();
    if (!FHeadDone) {
        if (!ParseHead()) {
            if (FAnswerEnded || FAnswer.size() > MaxAnswerHead)
                FOwner.AnswerFailed(*this);
            return;
        }
        // Body bytes or an end that came along with the head get no call of their own; the owner
        // finds them by TakeBody and Ended.
        FOwner.AnswerHeadReady(*this);
        return;
    }
    if (more || FAnswerEnded)
        FOwner.AnswerBodyReady(*this);
}

// An interim answer (100 Continue) is passed over: only the final one has
// a stream head.
bool THttp2Stream::ParseHead()
{
    for (;;) {
        std::size_t end = FAnswer.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        // Keeps the last line's own line end, so the searches for one below always succeed.
        std::string head = FAnswer.substr(0, end + 2);
        FAnswer.erase(0, end + 4);
        std::size_t lineEnd = head.find("\r\n");
        FStatus = StatusOf(std::string_view(head).substr(0, lineEnd));
        if (FStatus >= 100 && FStatus < 200)
            continue;
        if (FStatus < 200) { // not an answer: the stream is reset
            // Makes ReadAnswer report AnswerFailed.
            FAnswerEnded = true;
            FAnswer.clear();
            return false;
        }
        for (std::size_t at = lineEnd + 2; at < head.size();) {
            std::size_t next = head.find("\r\n", at);
            std::string line = head.substr(at, next - at);
            at = next + 2;
            std::size_t colon = line.find(':');
            if (colon == std::string::npos || colon == 0)
                continue;
            std::string name = LowerCase(line.substr(0, colon));
            if (IsConnectionField(name))
                continue;
            std::string value(TrimBlanks(std::string_view(line).substr(colon + 1)));
            if (name == "content-length")
                ReadDecimal(value, FDeclaredLength);
            FFields.emplace_back(std::move(name), std::move(value));
        }
        // These answers have no body, whatever length they declare. A HEAD answer declaring 5000
        // would otherwise never be Complete.
        if (IsHead() || FStatus == 304 || FStatus == 204)
            FDeclaredLength = 0;
        FHeadDone = true;
        return true;
    }
}

std::size_t THttp2Stream::TakeBody(std::uint8_t* Buffer, std::size_t Size)
{
    std::size_t n = std::min(Size, FAnswer.size());
    std::copy_n(FAnswer.data(), n, Buffer);
    FAnswer.erase(0, n);
    FBodyTaken += static_cast<std::int64_t>(n);
    UpdateWatch();
    return n;
}

bool THttp2Stream::Complete() const
{
    // Below 0 no length was declared, and a body cut short cannot be told from a whole one.
    return FDeclaredLength < 0 || FBodyTaken == FDeclaredLength;
}
