/*
 * Case folding, trimming, mailbox checks and number reading for protocol text, done byte by byte
 * and without a locale. The case functions and both comparisons rest on LowerAscii and UpperAscii,
 * so bytes of a UTF-8 sequence pass through unchanged. Both number readers report failure by their
 * result and then leave Value as it was.
 */
#include "platform/net/AsciiText.h"

char LowerAscii(char C)
{
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

char UpperAscii(char C)
{
    return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C;
}

std::string LowerCase(std::string Text)
{
    for (char& c : Text)
        c = LowerAscii(c);
    return Text;
}

std::string UpperCase(std::string Text)
{
    for (char& c : Text)
        c = UpperAscii(c);
    return Text;
}

bool StartsText(const std::string& Text, const std::string& Prefix)
{
    if (Text.size() < Prefix.size())
        return false;
    for (std::size_t i = 0; i < Prefix.size(); ++i)
        if (LowerAscii(Text[i]) != LowerAscii(Prefix[i]))
            return false;
    return true;
}

bool SameText(const std::string& A, const std::string& B)
{
    // With equal lengths a matching prefix is the whole text.
    return A.size() == B.size() && StartsText(A, B);
}

std::string Trim(const std::string& Text)
{
    std::size_t first = 0, last = Text.size();
    // The cast matters where char is signed: bytes from 128 up would be negative and be cut off as
    // blanks.
    while (first < last && static_cast<unsigned char>(Text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(Text[last - 1]) <= 32)
        --last;
    return Text.substr(first, last - first);
}

std::string_view TrimBlanks(std::string_view Text)
{
    std::size_t first = Text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // A non-blank was found above, so find_last_not_of cannot fail here. The result points into
    // the caller's text and must not outlive it.
    return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

bool IsPlainAddress(const std::string& Text)
{
    if (Text.empty())
        return false;
    int ats = 0;
    for (char c : Text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 32 || byte == 127 || c == '<' || c == '>')
            return false;
        // An '@' is not required: "postmaster" passes, "a@b@c" does not.
        if (c == '@' && ++ats > 1)
            return false;
    }
    return true;
}

std::string WithoutLineBreaks(const std::string& Text)
{
    std::string result;
    result.reserve(Text.size());
    for (char c : Text)
        if (c != '\r' && c != '\n')
            result += c;
    return result;
}

bool ReadDecimal(std::string_view Text, std::int64_t& Value)
{
    if (Text.empty() || Text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    Value = 0;
    for (char c : Text) {
        int digit = c - '0';
        // Tests before multiplying, so nothing overflows: at 922337203685477580 a next digit 7
        // gives exactly INT64_MAX, while 8 sets it to the maximum. Once there, it stays there for
        // all further digits.
        Value = Value > (INT64_MAX - digit) / 10 ? INT64_MAX : Value * 10 + digit;
    }
    return true;
}

bool TextToInt(std::string_view Text, int& Value)
{
    std::size_t i = 0;
    while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-'))
        negative = Text[i++] == '-';
    int base = 10;
    if (i < Text.size() && Text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A lone sign, "$" or "0x" has no digits and fails.
    if (i >= Text.size())
        return false;
    long long result = 0;
    for (; i < Text.size(); ++i) {
        char c = Text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        result = result * base + digit;
        // Stopping here keeps the next multiplication far from overflow. 2147483648 is let through
        // because it is valid after a minus sign; without one, the check below the loop refuses
        // it.
        if (result > 0x7FFFFFFFLL + 1)
            return false;
    }
    result = negative ? -result : result;
    if (result > 0x7FFFFFFFLL)
        return false;
    Value = static_cast<int>(result);
    return true;
}
