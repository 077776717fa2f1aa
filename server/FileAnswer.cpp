/*
 * Decides how a request for a file is answered and writes the head of that answer.
 * ChooseFileAnswer tests the conditions first and the range after them; its status, offset and
 * length then go to FileAnswerHead, which turns the same numbers into header lines. Both calls
 * need the same Size, or Content-Range and Content-Length would not fit the part chosen. Nothing
 * here opens or reads the file.
 */
#include "server/FileAnswer.h"

#include "server/ContentCoding.h"

#include "platform/net/AsciiText.h"

#include <algorithm>
#include <cstdint>

namespace {

// Whole also stands for a range that is ignored, so a malformed one leads to 200 and not to an
// error.
enum class TRangeKind { Whole, Part, Unsatisfiable };

// Offset and Length have a meaning only when Kind is Part.
struct TRangeChoice {
    TRangeKind Kind = TRangeKind::Whole;
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
};

// One range "a-b", "a-" or "-n"; several ranges and every other form are
// answered with the whole file.
TRangeChoice ChooseRange(const std::string& Value, std::int64_t Size)
{
    std::string text(TrimBlanks(Value));
    if (!StartsText(text, "bytes="))
        return {};
    std::string range(TrimBlanks(std::string_view(text).substr(6)));
    std::size_t dash = range.find('-');
    if (range.find(',') != std::string::npos || dash == std::string::npos)
        return {};
    std::string firstText = range.substr(0, dash);
    std::string lastText = range.substr(dash + 1);
    std::int64_t first = 0;
    std::int64_t last = 0;
    // The last n bytes: with Size 1000, "-300" gives Offset 700 and Length 300, and "-5000" is cut
    // to Offset 0 and Length 1000, still as a Part.
    if (firstText.empty()) {
        if (!ReadDecimal(lastText, last))
            return {};
        // Zero bytes cannot be a Part, because Content-Range has to name a last byte.
        if (last == 0 || Size == 0)
            return {TRangeKind::Unsatisfiable};
        std::int64_t length = std::min(last, Size);
        return {TRangeKind::Part, Size - length, length};
    }
    // An end before its start, as in "500-400", counts as malformed and is ignored before Size is
    // looked at.
    if (!ReadDecimal(firstText, first) || (!lastText.empty() && (!ReadDecimal(lastText, last) || last < first)))
        return {};
    // In an empty file even "0-" starts past the end.
    if (first >= Size)
        return {TRangeKind::Unsatisfiable};
    // end is the last byte itself, hence the + 1 below: "500-5000" of 1000 bytes gives end 999 and
    // Length 500. As first is below Size here, Length is at least 1.
    std::int64_t end = lastText.empty() ? Size - 1 : std::min(last, Size - 1);
    return {TRangeKind::Part, first, end - first + 1};
}

// If-Range with a date holds only for exactly the file's time; this server
// gives weak entity tags at most, which If-Range never holds.
bool IfRangeHolds(const std::string& Value, TDateTime LastModified)
{
    if (Value.empty())
        return true;
    TDateTime date = 0;
    // Equal, not merely later: the client joins the part to bytes it already holds, so both must
    // come from one version.
    return LastModified != NoDateTime && ParseHttpDate(std::string(TrimBlanks(Value)), date) && date == LastModified;
}

// An entity-tag condition overrules the date; without a tag of its own the
// answer holds none.
bool NotModified(const TFileAnswerRequest& Request, TDateTime LastModified, const std::string& EntityTag)
{
    if (!Request.IfNoneMatch.empty())
        return !EntityTag.empty() && EntityTagListMatches(Request.IfNoneMatch, EntityTag);
    if (Request.IfModifiedSince.empty() || LastModified == NoDateTime)
        return false;
    TDateTime since = 0;
    // A date that cannot be parsed does not hold, and the file is sent.
    return ParseHttpDate(std::string(TrimBlanks(Request.IfModifiedSince)), since) && since >= LastModified;
}

// Each line brings its own line end, so the result fits between other header lines, also when it
// is empty.
std::string RepresentationHeaderLines(const TRepresentationLines& Lines)
{
    std::string text;
    if (!Lines.EntityTag.empty())
        text.append("ETag: ").append(Lines.EntityTag).append("\r\n");
    if (Lines.VaryAcceptEncoding)
        text.append("Vary: Accept-Encoding\r\n");
    return text;
}

} // namespace

TFileAnswer ChooseFileAnswer(const TFileAnswerRequest& Request, std::int64_t Size, TDateTime LastModified,
                             const std::string& EntityTag)
{
    // The conditions come before the range: a client that holds this version gets 304 even when it
    // asked for a part.
    if (NotModified(Request, LastModified, EntityTag))
        return {304, 0, 0};
    TFileAnswer whole{200, 0, Size};
    // A failed If-Range is no error. It drops the range, and the client gets the new version
    // whole.
    if (!Request.RangesApply || Request.Range.empty() || !IfRangeHolds(Request.IfRange, LastModified))
        return whole;
    TRangeChoice range = ChooseRange(Request.Range, Size);
    switch (range.Kind) {
    case TRangeKind::Part:
        return {206, range.Offset, range.Length};
    case TRangeKind::Unsatisfiable:
        return {416, 0, 0};
    default:
        return whole;
    }
}

std::string FileAnswerHead(const std::string& Version, const TFileAnswer& Answer, const std::string& ContentType,
                           std::int64_t Size, TDateTime LastModified, const std::string& ConnectionLine,
                           const TRepresentationLines& Lines)
{
    // The optional pieces are complete lines or empty, and the last line end of each head is the
    // empty line that closes it. A ConnectionLine without its own line end would use that one up
    // and leave the head open.
    const std::string lastModified =
        LastModified != NoDateTime ? "Last-Modified: " + HttpDate(LastModified) + " GMT\r\n" : std::string();
    const std::string size = std::to_string(Size);
    const std::string representation = RepresentationHeaderLines(Lines);
    switch (Answer.Status) {
    // Content-Range counts its last byte in: Offset 700 and Length 300 of Size 1000 give "bytes
    // 700-999/1000".
    case 206:
        return Version + " 206 Partial Content\r\nContent-Type: " + ContentType +
               "\r\nContent-Length: " + std::to_string(Answer.Length) + "\r\nContent-Range: bytes " +
               std::to_string(Answer.Offset) + "-" + std::to_string(Answer.Offset + Answer.Length - 1) + "/" + size +
               "\r\nAccept-Ranges: bytes\r\n" + lastModified + representation + DateLine() + ConnectionLine + "\r\n";
    // A 304 has no body, so neither a length nor a type is given.
    case 304:
        return Version + " 304 Not Modified\r\n" + lastModified + representation + DateLine() + ConnectionLine +
               "\r\n";
    case 416:
        return Version + " 416 Range Not Satisfiable\r\nContent-Range: bytes */" + size +
               "\r\nAccept-Ranges: bytes\r\nContent-Length: 0\r\n" +
               (Lines.VaryAcceptEncoding ? "Vary: Accept-Encoding\r\n" : "") + DateLine() + ConnectionLine + "\r\n";
    default: {
        // The answer of nearly every request: made in one piece of memory.
        const std::string date = DateLine();
        std::string head;
        // The fixed text comes to 65 characters with the Content-Encoding line, so 72 covers it. A
        // longer line added below needs a larger number here to keep the single allocation.
        head.reserve(Version.size() + ContentType.size() + size.size() + lastModified.size() + representation.size() +
                     Lines.ContentEncoding.size() + date.size() + ConnectionLine.size() + 72);
        head.append(Version).append(" 200 OK\r\nContent-Type: ").append(ContentType).append("\r\n");
        if (!Lines.ContentEncoding.empty())
            head.append("Content-Encoding: ").append(Lines.ContentEncoding).append("\r\n");
        head.append("Content-Length: ").append(size).append("\r\n").append(lastModified).append(representation);
        head.append(date).append(ConnectionLine).append("\r\n");
        return head;
    }
    }
}
