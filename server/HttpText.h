#pragma once
// Text functions of the HTTP server.

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

// A date-time as seconds since 1970 in UTC. 0 is the first second of 1970,
// a time a file may have; "none" is NoDateTime.
using TDateTime = std::time_t;
constexpr TDateTime NoDateTime = std::numeric_limits<TDateTime>::min();

std::string ContentTypeOf(const std::string& FileName);
// NoDateTime when no such file is found.
TDateTime FileModifiedTime(const std::string& FileName);
std::string HttpDate(TDateTime Time);
// The answer's own date, "Date: " + the clock's time + " GMT" + CR LF: the
// line every answer sends just before its Connection line.
std::string DateLine();
// A date a client sent, in any of the three forms HTTP allows (with "GMT"
// where the form has it); false when Text is none of them.
bool ParseHttpDate(const std::string& Text, TDateTime& Time);
std::string PercentDecode(const std::string& Text);
// Data is NUL-terminated text, or nullptr.
bool GetFormFieldValue(const char* Data, const std::string& Name, std::string& Value);
unsigned char HexPairValue(char C1, char C2);
// '&', '<', '>' and '"' as character references, every other byte as it is.
std::string HtmlEscape(const std::string& Text);
