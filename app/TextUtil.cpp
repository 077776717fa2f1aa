/*
 * Trims and compares text byte by byte, so the user's locale has no part in the result.
 */
#include "app/TextUtil.h"

std::string Trim(const std::string& Text)
{
    std::size_t first = 0, last = Text.size();
    // Without the cast, bytes above 127 are negative where char is signed, and UTF-8 letters would
    // be cut off as blanks.
    while (first < last && static_cast<unsigned char>(Text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(Text[last - 1]) <= 32)
        --last;
    return Text.substr(first, last - first);
}

bool SameText(const std::string& A, const std::string& B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        char a = A[i], b = B[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}
