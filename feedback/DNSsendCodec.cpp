/*
 * Builds DNS queries and turns answers into lines of text, working on a byte string and an offset
 * into it. A query is BuildHeader followed by BuildQuestion. DecodeAnswer goes the other way: it
 * checks the response code, steps over the repeated questions and hands one running position from
 * record to record through ReadRecord, which renders those that match. The functions share a
 * single piece of state, the read marks that ReadName uses to stop at a pointer loop.
 */
#include "feedback/DNSsend.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

namespace DnsCodec {

namespace {

constexpr std::uint16_t HeaderFlagsQuery = 0x0100; // standard query, RD
constexpr std::uint16_t HighestId = 32766;
constexpr unsigned char PointerMark = 0xC0;
constexpr std::size_t MaxLabel = 63;

unsigned char ByteAt(const std::string& Message, std::size_t Offset)
{
    return Offset < Message.size() ? static_cast<unsigned char>(Message[Offset]) : 0;
}

// The bytes one name has read, marked with that name's stamp. The marks
// stay from name to name, so that each name costs its own bytes, not the
// whole message's: an answer of many records is read in linear time.
class TReadMarks {
public:
    // Raising the stamp makes all older marks stale without touching them. 0 is the value of
    // entries not yet read, so it must not become a current stamp: when the counter wraps to 0,
    // the entries are cleared and counting restarts at 1.
    static TReadMarks& ForNewName(std::size_t MessageSize)
    {
        static TReadMarks marks;
        if (marks.FStamps.size() < MessageSize)
            marks.FStamps.resize(MessageSize, 0);
        if (++marks.FStamp == 0) {
            std::fill(marks.FStamps.begin(), marks.FStamps.end(), 0);
            marks.FStamp = 1;
        }
        return marks;
    }
    // Offset must lie below the MessageSize given to ForNewName; firstVisit sees to that by
    // cutting its range at the message's end.
    bool Read(std::size_t Offset) const { return FStamps[Offset] == FStamp; }
    void Mark(std::size_t Offset) { FStamps[Offset] = FStamp; }

private:
    std::vector<std::uint32_t> FStamps;
    std::uint32_t FStamp = 0;
};

std::uint16_t RandomId()
{
    // Equal chances for every ID: draws at or above the last whole
    // multiple of the range are drawn again.
    constexpr unsigned range = HighestId + 1;
    // 65536 / 32767 is 2, so limit is 65534 and only 65534 and 65535 are drawn again. Without
    // that, IDs 0 and 1 would each come from three draws and the others from two.
    constexpr unsigned limit = 65536 / range * range;
    for (;;) {
        std::uint16_t drawn = 0;
        const ssize_t got = ::getrandom(&drawn, sizeof drawn, 0);
        // A signal may interrupt the call before it delivers anything; that is no failure.
        if (got < 0 && errno == EINTR)
            continue;
        if (got != static_cast<ssize_t>(sizeof drawn))
            throw EDNSException("Unable to read the system's random source");
        if (drawn < limit)
            return static_cast<std::uint16_t>(drawn % range);
    }
}

std::string Unsigned32At(const std::string& Message, std::size_t Offset)
{
    // The bytes 0 1 0 2 give 65538. Each half is checked by itself, so when only the first is
    // present the second counts as 0.
    const std::uint32_t value = std::uint32_t{Decode16(Message, Offset)} * 65536u + Decode16(Message, Offset + 2);
    return std::to_string(value);
}

enum class TRendering { Nothing, Address, OneName, TwoNames, ThreeNames, NumberName, NumberTwoNames, Authority };

// Chooses the layout of a record's data by its type number. An unlisted type renders as empty
// text, and DecodeAnswer adds no line for it.
TRendering RenderingOf(std::uint16_t Type)
{
    switch (Type) {
    case 1:
        return TRendering::Address;
    case 2: case 3: case 4: case 5: case 7: case 8: case 9: case 12: case 16: case 19: case 22: case 23:
        return TRendering::OneName;
    case 6:
        return TRendering::Authority;
    case 13: case 14: case 17: case 20:
        return TRendering::TwoNames;
    case 15: case 18: case 21: case 36:
        return TRendering::NumberName;
    case 26:
        return TRendering::NumberTwoNames;
    case 27:
        return TRendering::ThreeNames;
    default:
        return TRendering::Nothing;
    }
}

// Position is a copy here: ReadName moves it from one name to the next, while the caller's offset
// stays put.
std::string Names(const std::string& Message, std::size_t Position, int Count)
{
    std::string text = ReadName(Message, Position);
    for (int i = 1; i < Count; ++i)
        text += "," + ReadName(Message, Position);
    return text;
}

std::string RenderData(const std::string& Message, std::size_t Data, TRendering Rendering)
{
    switch (Rendering) {
    case TRendering::Address:
        return std::to_string(ByteAt(Message, Data)) + "." + std::to_string(ByteAt(Message, Data + 1)) + "."
               + std::to_string(ByteAt(Message, Data + 2)) + "." + std::to_string(ByteAt(Message, Data + 3));
    case TRendering::OneName:
        return Names(Message, Data, 1);
    case TRendering::TwoNames:
        return Names(Message, Data, 2);
    case TRendering::ThreeNames:
        return Names(Message, Data, 3);
    // The data 0 10 followed by the name mail.ab.c gives "10,mail.ab.c".
    case TRendering::NumberName:
        return std::to_string(Decode16(Message, Data)) + "," + Names(Message, Data + 2, 1);
    case TRendering::NumberTwoNames:
        return std::to_string(Decode16(Message, Data)) + "," + Names(Message, Data + 2, 2);
    // Where the five numbers start is known only after both names have been read, hence the
    // running position.
    case TRendering::Authority: {
        std::size_t position = Data;
        std::string text = ReadName(Message, position);
        text += "," + ReadName(Message, position);
        for (int i = 0; i < 5; ++i, position += 4)
            text += "," + Unsigned32At(Message, position);
        return text;
    }
    case TRendering::Nothing:
        break;
    }
    return {};
}

} // namespace

std::string Encode16(std::uint16_t Value)
{
    return {static_cast<char>(Value >> 8), static_cast<char>(Value & 0xFF)};
}

std::uint16_t Decode16(const std::string& Message, std::size_t Offset)
{
    // The first test keeps the subtraction from wrapping, and subtracting instead of adding to
    // Offset avoids an overflow. A value with only one byte left reads as 0 as a whole.
    if (Offset >= Message.size() || Message.size() - Offset < 2)
        return 0;
    return static_cast<std::uint16_t>(ByteAt(Message, Offset) << 8 | ByteAt(Message, Offset + 1));
}

// Expects a name that IsEncodableName accepts: a longer label would put a wrong length, or a
// pointer mark, into its length byte.
std::string EncodeName(const std::string& Name)
{
    std::string encoded;
    std::string label;
    const auto writeLabel = [&] {
        encoded += static_cast<char>(label.size());
        encoded += label;
        label.clear();
    };
    for (const char c : Name) {
        if (c == '.')
            writeLabel();
        else
            label += c;
    }
    // After a trailing dot the last label is empty and is not written, so "ab.c." encodes like
    // "ab.c". An empty name becomes the zero byte alone.
    if (!label.empty())
        writeLabel();
    encoded += '\0';
    return encoded;
}

bool IsEncodableName(const std::string& Name)
{
    std::size_t labelStart = 0;
    // Going on to i == Name.size() lets the end close the last label. Only there may a label be
    // empty: "" and "ab." pass, ".ab" and "a..b" do not.
    for (std::size_t i = 0; i <= Name.size(); ++i) {
        if (i < Name.size() && Name[i] != '.')
            continue;
        const std::size_t length = i - labelStart;
        if (length > MaxLabel || (length == 0 && i < Name.size()))
            return false;
        labelStart = i + 1;
    }
    return true;
}

std::string BuildHeader()
{
    // Six fields of two bytes, which is why DecodeAnswer starts reading questions at offset 12.
    // The ID comes first, where TDNSSend::Query picks it up to recognise the reply.
    return Encode16(RandomId()) + Encode16(HeaderFlagsQuery) + Encode16(1) + Encode16(0) + Encode16(0) + Encode16(0);
}

std::string BuildQuestion(const std::string& Name, std::uint16_t QueryType)
{
    return EncodeName(Name) + Encode16(QueryType) + Encode16(ClassIN);
}

std::string ReadName(const std::string& Message, std::size_t& Position)
{
    // No byte of the message is read twice for one name: that ends every
    // pointer loop, and bounds the work and the text by the message size.
    TReadMarks& seen = TReadMarks::ForNewName(Message.size());
    const auto firstVisit = [&](std::size_t From, std::size_t Count) {
        // Bytes past the end are not marked and count as unread; reading there still ends, because
        // ByteAt gives a length of 0.
        const std::size_t end = std::min(Message.size(), From + Count);
        for (std::size_t i = From; i < end; ++i)
            if (seen.Read(i))
                return false;
        for (std::size_t i = From; i < end; ++i)
            seen.Mark(i);
        return true;
    };

    std::string name;
    // A pointer appends a name of its own, whose first label needs no dot.
    std::size_t ownNameStart = 0;
    std::size_t cursor = Position;
    bool followingPointer = false;
    // Position follows the cursor up to and including the first pointer. With 4 m a i l 0xC0 12
    // stored at offset 40, Position ends at 47 while the cursor continues at 12.
    const auto advance = [&](std::size_t Count) {
        cursor += Count;
        if (!followingPointer)
            Position = cursor;
    };

    for (;;) {
        if (!firstVisit(cursor, 1))
            break;
        const unsigned char length = ByteAt(Message, cursor);
        advance(1);
        if (length == 0)
            break;
        // The zero byte has already left the loop, so the end of a plain name adds no dot. For
        // "mail" and a pointer to "ab.c" the dot is written at the pointer, ownNameStart becomes
        // 5, and "ab" adds none: "mail.ab.c".
        if (name.size() > ownNameStart)
            name += '.';
        if (length >= PointerMark) {
            if (!firstVisit(cursor, 1))
                break;
            // The target is the low six bits of the first byte and all of the second: 0xC1 0x02
            // gives 258.
            const std::size_t target = std::size_t{length & 0x3Fu} * 256 + ByteAt(Message, cursor);
            advance(1);
            followingPointer = true;
            ownNameStart = name.size();
            cursor = target;
            continue;
        }
        if (!firstVisit(cursor, length))
            break;
        // A label cut off by the message's end yields the bytes that are there; the cursor then
        // lands past the end and the next length reads as 0.
        if (cursor < Message.size())
            name.append(Message, cursor, std::min<std::size_t>(length, Message.size() - cursor));
        advance(length);
    }
    return name;
}

// Each turn moves Position forward, and past the end the length reads as 0, so the loop ends on a
// cut-off question too.
void SkipQuestion(const std::string& Message, std::size_t& Position)
{
    for (;;) {
        const unsigned char length = ByteAt(Message, Position);
        if (length == 0) {
            Position += 1;
            break;
        }
        if (length >= PointerMark) {
            Position += 2;
            break;
        }
        Position += 1 + std::size_t{length};
    }
    // The question's type and class, two bytes each.
    Position += 4;
}

std::string ReadRecord(const std::string& Message, std::size_t& Position,
                       const std::string& AskedName, std::uint16_t AskedType)
{
    const std::string owner = ReadName(Message, Position);
    const std::uint16_t type = Decode16(Message, Position);
    // Type, class and time to live take 2 + 2 + 4 bytes; only the type is used.
    Position += 8;
    const std::uint16_t dataLength = Decode16(Message, Position);
    Position += 2;
    const std::size_t data = Position;
    // Position is final before the early return below, and rendering works from the copy in data,
    // so a skipped record and a rendered one leave it at the same place.
    Position += dataLength;
    if (owner != AskedName || type != AskedType)
        return {};
    return RenderData(Message, data, RenderingOf(type));
}

// Tests the shape alone: groups of at most three digits and exactly three dots. Query uses the
// result to choose a reverse lookup.
bool IsDottedIPv4(const std::string& Text)
{
    if (Text.find("..") != std::string::npos)
        return false;
    int groupDigits = 0;
    int dots = 0;
    for (const char c : Text) {
        if (c >= '0' && c <= '9') {
            if (++groupDigits > 3)
                return false;
        } else if (c == '.') {
            groupDigits = 0;
            ++dots;
        } else {
            return false;
        }
    }
    return dots == 3;
}

std::string ReverseDottedParts(const std::string& Text)
{
    std::string reversed;
    std::size_t end = Text.size();
    for (;;) {
        const std::size_t dot = end == 0 ? std::string::npos : Text.rfind('.', end - 1);
        const std::size_t start = dot == std::string::npos ? 0 : dot + 1;
        reversed.append(Text, start, end - start);
        if (dot == std::string::npos)
            break;
        reversed += '.';
        end = dot;
    }
    return reversed;
}

bool DecodeAnswer(const std::string& Message, const std::string& AskedName, std::uint16_t AskedType,
                  std::int32_t& ResultCode, std::vector<std::string>& Results)
{
    constexpr std::size_t shortestAnswer = 14;
    Results.clear();
    // ResultCode keeps its earlier value when the answer is too short.
    if (Message.size() < shortestAnswer)
        return false;
    ResultCode = Decode16(Message, 2) & 0x0F;
    if (ResultCode != 0)
        return false;
    const std::uint16_t questionCount = Decode16(Message, 4);
    const std::uint16_t answerCount = Decode16(Message, 6);
    std::size_t position = 12;
    for (unsigned i = 0; i < questionCount; ++i)
        SkipQuestion(Message, position);
    // The count is the message's own claim. Records it promises but does not hold read as zeros
    // and add no line, so an answer without a match gives true with Results empty.
    for (unsigned i = 0; i < answerCount; ++i) {
        std::string line = ReadRecord(Message, position, AskedName, AskedType);
        if (!line.empty())
            Results.push_back(std::move(line));
    }
    return true;
}

} // namespace DnsCodec
