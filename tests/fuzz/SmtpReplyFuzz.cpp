// The SMTP reply reader: the bytes arrive in pieces into the client's
// receive buffer, lines are taken out and their codes read; a buffer that
// fills without a line end is dropped, as the client drops the session.
#include "mail/SmtpReply.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    constexpr std::int32_t bufferSize = 4096;
    std::array<char, bufferSize> buffer{};
    std::int32_t length = 0;
    std::size_t at = 0;
    while (at < Size) {
        // Each piece's length is the byte before it, as a socket read may cut anywhere.
        const std::size_t piece = std::min<std::size_t>(
            {Data[at] + 1u, Size - at - 1, static_cast<std::size_t>(bufferSize - 1 - length)});
        ++at;
        std::memcpy(buffer.data() + length, Data + at, piece);
        at += piece;
        length += static_cast<std::int32_t>(piece);
        buffer[length] = '\0';
        std::string line;
        while (length > 0 && SmtpReply::TakeLine(buffer.data(), length, line)) {
            std::int32_t code = 0;
            SmtpReply::ReadCode(line, code);
        }
        if (length >= bufferSize - 1)
            length = 0;
    }
    return 0;
}
