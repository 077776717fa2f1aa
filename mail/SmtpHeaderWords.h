#pragma once
// Header text beyond ASCII as RFC 2047 encoded-words, for the composer.

#include <cstddef>
#include <string>

namespace SmtpHeaderWords {

bool IsAscii(const std::string& Text);
// Text as "B" encoded-words in Charset, each of at most 75 characters,
// folded onto lines of their own; no character is split between two
// words. Only as many words as fit in Room characters are written.
std::string EncodedWords(const std::string& Text, const std::string& Charset, std::size_t Room);
// An address header's value with its display name (a quoted string, or
// the text before the first "<") written as encoded-words when it holds
// more than ASCII; the address stays as it is.
std::string EncodedAddress(const std::string& Value, const std::string& Charset, std::size_t Room);

} // namespace SmtpHeaderWords
