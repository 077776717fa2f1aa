#pragma once
// Reading the server's replies: lines out of the bytes received, and the
// code at the start of each line.

#include <cstdint>
#include <string>

namespace SmtpReply {

// Takes the first line ended by CR LF out of the first Length bytes of
// Buffer, without its line end, and moves the bytes after it to the front,
// a zero byte after them. False, with nothing taken, while no whole line
// is there.
bool TakeLine(char* Buffer, std::int32_t& Length, std::string& Line);

// The code at the start of Line (blanks before it skipped, a sign taken):
// true for a final line, false for a continuation line ("250-...").
bool ReadCode(const std::string& Line, std::int32_t& Code);

} // namespace SmtpReply
