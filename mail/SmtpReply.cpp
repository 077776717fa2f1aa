/*
 * Cuts received bytes into lines and reads their codes; the caller repeats TakeLine until it
 * returns false.
 */
#include "mail/SmtpReply.h"

#include <cstring>

namespace SmtpReply {

bool TakeLine(char* Buffer, std::int32_t& Length, std::string& Line)
{
    const char* end = Buffer + Length;
    const char* lineEnd = Buffer;
    // Looks at pairs, so a CR as the last byte is no line end yet: its LF may come with the next
    // receive.
    while (lineEnd + 1 < end && !(lineEnd[0] == '\r' && lineEnd[1] == '\n'))
        ++lineEnd;
    if (lineEnd + 1 >= end)
        return false;
    Line.assign(Buffer, static_cast<std::size_t>(lineEnd - Buffer));
    const std::size_t used = Line.size() + 2;
    std::memmove(Buffer, Buffer + used, static_cast<std::size_t>(Length) - used);
    Length -= static_cast<std::int32_t>(used);
    Buffer[Length] = '\0';
    return true;
}

bool ReadCode(const std::string& Line, std::int32_t& Code)
{
    std::size_t i = 0;
    while (i < Line.size() && (Line[i] == ' ' || Line[i] == '\t' || Line[i] == '\r' || Line[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < Line.size() && (Line[i] == '+' || Line[i] == '-')) {
        negative = Line[i] == '-';
        ++i;
    }
    std::int32_t code = 0;
    // From 100000 on, further digits are passed over but not added: the value can't overflow, and
    // the '-' test still sees the character after them.
    for (; i < Line.size() && Line[i] >= '0' && Line[i] <= '9'; ++i)
        if (code < 100000)
            code = code * 10 + (Line[i] - '0');
    Code = negative ? -code : code;
    return !(i < Line.size() && Line[i] == '-');
}

} // namespace SmtpReply
