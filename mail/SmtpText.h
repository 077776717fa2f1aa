#pragma once
// Text helpers of the SMTP client's own source files.

#include <cstddef>
#include <string>

namespace SmtpText {

// CR and LF removed, so that a value can never end a command or header line.
inline std::string WithoutLineBreaks(const std::string& Text)
{
    std::string result;
    result.reserve(Text.size());
    for (char c : Text)
        if (c != '\r' && c != '\n')
            result += c;
    return result;
}

// Blanks and control characters removed at both ends.
inline std::string Trimmed(const std::string& Text)
{
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t last = Text.size();
    while (first < last && blank(Text[first]))
        ++first;
    while (last > first && blank(Text[last - 1]))
        --last;
    return Text.substr(first, last - first);
}

// An address as MAIL FROM and RCPT TO take it: kept when it carries its own
// angle brackets, else enclosed in them.
inline std::string Bracketed(const std::string& Address)
{
    std::string trimmed = Trimmed(WithoutLineBreaks(Address));
    if (trimmed.find('<') != std::string::npos && trimmed.find('>') != std::string::npos)
        return trimmed;
    return "<" + trimmed + ">";
}

inline bool StartsWithNoCase(const std::string& Text, const std::string& Prefix)
{
    if (Text.size() < Prefix.size())
        return false;
    for (std::size_t i = 0; i < Prefix.size(); ++i) {
        char a = Text[i];
        char b = Prefix[i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return true;
}

} // namespace SmtpText
