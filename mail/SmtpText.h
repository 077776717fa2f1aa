#pragma once
// Text helpers of the SMTP client's own source files.

#include "platform/net/AsciiText.h"

#include <algorithm>
#include <string>

namespace SmtpText {

// An address as MAIL FROM and RCPT TO take it: kept when it carries its own
// angle brackets, else enclosed in them.
inline std::string Bracketed(const std::string& Address)
{
    std::string trimmed = Trim(WithoutLineBreaks(Address));
    if (trimmed.find('<') != std::string::npos && trimmed.find('>') != std::string::npos)
        return trimmed;
    return "<" + trimmed + ">";
}

// A message line ends at its first NUL, as the texts it is made of do.
inline void CutAtNul(std::string& Line)
{
    Line.resize(std::min(Line.find('\0'), Line.size()));
}

} // namespace SmtpText
