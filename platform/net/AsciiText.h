#pragma once
// Protocol text: case conversions and comparisons touch ASCII letters only,
// every other byte stays as it is.

#include <cstdint>
#include <string>
#include <string_view>

char LowerAscii(char C);
char UpperAscii(char C);
std::string LowerCase(std::string Text);
std::string UpperCase(std::string Text);
// Equal ignoring the case of ASCII letters.
bool SameText(const std::string& A, const std::string& B);
// Text begins with Prefix, ignoring the case of ASCII letters.
bool StartsText(const std::string& Text, const std::string& Prefix);
// Characters 0 to 32 removed at both ends.
std::string Trim(const std::string& Text);
// Spaces and tabs removed at both ends, as around a header value.
std::string_view TrimBlanks(std::string_view Text);
// CR and LF removed, so that a value can never end a protocol line.
std::string WithoutLineBreaks(const std::string& Text);
// A mailbox that can stand alone between angle brackets: not empty, and no
// blank, '<', '>', control byte or second '@', so nothing can be added to
// the command or header that carries it.
bool IsPlainAddress(const std::string& Text);
// Decimal digits only, at least one; a value too large stays at the largest.
bool ReadDecimal(std::string_view Text, std::int64_t& Value);
// Blanks first, a sign, then decimal, or hexadecimal after '$' or "0x";
// false for anything else and for a value outside int.
bool TextToInt(std::string_view Text, int& Value);
