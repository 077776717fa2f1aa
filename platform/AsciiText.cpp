#include "platform/AsciiText.h"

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
    // With equal lengths, the prefix test covers the whole text.
    return A.size() == B.size() && StartsText(A, B);
}

std::string Trim(const std::string& Text)
{
    std::size_t first = 0, last = Text.size();
    // The cast keeps bytes from 128 up, as in UTF-8 letters, from counting as negative and being
    // trimmed.
    while (first < last && static_cast<unsigned char>(Text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(Text[last - 1]) <= 32)
        --last;
    return Text.substr(first, last - first);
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
        // A text without '@' passes, so "postmaster" is accepted while "a@b@c" is refused at its
        // second '@'.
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
