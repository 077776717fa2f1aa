#pragma once
// Base64 (RFC 2045, no line breaks) and HMAC-MD5 (RFC 2104) over byte strings.

#include <string>

std::string Base64Encode(const std::string& Bytes);
// Characters outside the base64 alphabet are skipped.
std::string Base64Decode(const std::string& Text);
// The keyed digest as 32 lower-case hexadecimal digits.
std::string HmacMd5Hex(const std::string& Key, const std::string& Message);
