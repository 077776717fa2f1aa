/*
 * Escapes control bytes in log text and writes it to stdout. EchoLogLine escapes the whole line,
 * adds one LF and flushes now or at the end of the loop's pass. EscapeForTerminal keeps line ends,
 * so a visitor's piece has to go through VisitorText before it is joined into a line.
 */
#include "app/LogEcho.h"
#include "platform/loop/HandleWatch.h"

#include <cstdio>

std::string EscapeForTerminal(const std::string& Line)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(Line.size());
    for (std::size_t i = 0; i < Line.size(); ++i) {
        // Unsigned, since a signed char would put UTF-8 bytes from 0x80 up below 0x20 and escape
        // them.
        unsigned char c = static_cast<unsigned char>(Line[i]);
        if (c == '\r') {
            out += '\n';
            if (i + 1 < Line.size() && Line[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += '\n';
        } else if (c < 0x20 || c == 0x7F) {
            // ESC, 0x1B, gives the digits 1 and 11, written as \x1b.
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string VisitorText(const std::string& Text)
{
    std::string out;
    out.reserve(Text.size());
    for (char c : Text) {
        if (c == '\r')
            out += "\\x0d";
        else if (c == '\n')
            out += "\\x0a";
        else
            out += c;
    }
    return out;
}

namespace {

void FlushEchoedLines()
{
    std::fflush(stdout);
}

} // namespace

void EchoLogLine(const std::string& Line)
{
    std::string text = EscapeForTerminal(Line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The lines of one pass of the loop leave together at its end.
    if (THandleWatch::InPass())
        THandleWatch::AtEndOfEachPass(FlushEchoedLines);
    else
        FlushEchoedLines();
}
