/*
 * Turns names, times and encoded text into the strings that HTTP answers and request handling
 * need. A content type comes from a built-in table first, then from SystemMediaType. The two date
 * functions keep their last result in static variables, and DateLine builds its line on HttpDate.
 * URL text and form fields share HexPairValue for their percent escapes, but only form fields turn
 * '+' into a blank.
 */
#include "server/HttpText.h"

#include "platform/net/AsciiText.h"
#include "server/MediaTypes.h"

#include <sys/stat.h>

#include <cstdio>
#include <unordered_map>

namespace {

bool IsAsciiLetterOrDigit(char C)
{
    return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

} // namespace

std::string ContentTypeOf(const std::string& FileName)
{
    // The site's own types first; the common web types besides, since
    // browsers refuse a stylesheet or a script of an unknown type; then
    // what the system knows.
    static const std::unordered_map<std::string, std::string> types = {
        {"htm", "text/html"},         {"html", "text/html"},
        {"gif", "image/gif"},         {"bmp", "image/bmp"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"txt", "text/plain"},        {"css", "text/css"},
        {"js", "text/javascript"},    {"mjs", "text/javascript"},
        {"json", "application/json"}, {"png", "image/png"},
        {"svg", "image/svg+xml"},     {"ico", "image/x-icon"},
        {"webp", "image/webp"},       {"xml", "application/xml"},
        {"pdf", "application/pdf"},   {"wasm", "application/wasm"},
        {"woff", "font/woff"},        {"woff2", "font/woff2"},
        {"mp3", "audio/mpeg"},        {"mp4", "video/mp4"},
        {"webm", "video/webm"},       {"zip", "application/zip"},
    };
    // The last dot counts only inside the last path segment: in "c:\site.old\readme" it stands
    // before segmentStart, so the name has no extension. A name ending in a dot has none either.
    std::size_t segmentStart = FileName.find_last_of("\\:/");
    segmentStart = segmentStart == std::string::npos ? 0 : segmentStart + 1;
    std::size_t dot = FileName.rfind('.');
    if (dot == std::string::npos || dot < segmentStart || dot + 1 >= FileName.size())
        return "application/binary";
    std::string extension;
    // Both tables are keyed in lower case, so "LOGO.PNG" must become "png" before the lookup.
    for (std::size_t i = dot + 1; i < FileName.size(); ++i)
        extension += LowerAscii(FileName[i]);
    auto it = types.find(extension);
    if (it != types.end())
        return it->second;
    const std::string* known = SystemMediaType(extension);
    return known ? *known : "application/binary";
}

TDateTime FileModifiedTime(const std::string& FileName)
{
    struct stat info {};
    if (::stat(FileName.c_str(), &info) != 0)
        return NoDateTime;
    return info.st_mtime;
}

// The text ends after the seconds, without a zone; a caller adds " GMT" itself, as DateLine does.
std::string HttpDate(TDateTime Time)
{
    // Answers of one second, and every answer of one file, ask for the same text.
    static TDateTime lastTime = NoDateTime;
    static std::string lastText;
    // lastText is empty only before the first text is made; without that test a first call with
    // NoDateTime would match lastTime and return nothing.
    if (Time == lastTime && !lastText.empty())
        return lastText;
    static const char days[] = "MonTueWedThuFriSatSun";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::tm parts {};
    gmtime_r(&Time, &parts);
    // tm_wday counts from Sunday as 0, while the table starts with Monday: Sunday gives (0 + 6) %
    // 7 = 6, and offset 18 is "Sun".
    int weekday = (parts.tm_wday + 6) % 7; // Monday first
    char text[64];
    std::snprintf(text, sizeof text, "%.3s, %2.2d %.3s %4.4d %2.2d:%2.2d:%2.2d", days + 3 * weekday,
                  parts.tm_mday, months + 3 * parts.tm_mon, parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                  parts.tm_sec);
    lastTime = Time;
    lastText = text;
    return lastText;
}

std::string DateLine()
{
    // Made once a second: every answer of that second sends the same line.
    static TDateTime lastTime = NoDateTime;
    static std::string lastLine;
    TDateTime now = std::time(nullptr);
    if (now != lastTime) {
        lastTime = now;
        lastLine = "Date: " + HttpDate(now) + " GMT\r\n";
    }
    return lastLine;
}

// Leading blanks are skipped and reading stops at the first character that is no letter or digit,
// so " 7" gives 7, "4 " gives 4 and two blanks give 0.
unsigned char HexPairValue(char C1, char C2)
{
    const char pair[2] = {C1, C2};
    unsigned value = 0;
    std::size_t i = 0;
    while (i < 2 && pair[i] == ' ')
        ++i;
    for (; i < 2 && IsAsciiLetterOrDigit(pair[i]); ++i) {
        char c = pair[i];
        // The low four bits of a letter count from 1 in either case: 'A' is 0x41, so 1 + 9 = 10,
        // and "4A" becomes 4 * 16 + 10 = 74.
        unsigned digit = c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0')
                                              : (static_cast<unsigned>(c) & 0x0F) + 9;
        value = value * 16 + digit;
    }
    return static_cast<unsigned char>(value & 0xFF);
}

std::string PercentDecode(const std::string& Text)
{
    std::string result;
    result.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        // Two characters must follow the '%'. The decoded byte is not looked at again, so "%2541"
        // becomes "%41" and not "A".
        if (Text[i] == '%' && Text.size() - i > 2) {
            result += static_cast<char>(HexPairValue(Text[i + 1], Text[i + 2]));
            i += 2;
        } else if (Text[i] == '%') {
            // An escape cut short by the end of the text is kept as it stands: "50%" stays "50%".
            result.append(Text, i, std::string::npos);
            break;
        } else {
            result += Text[i];
        }
    }
    return result;
}

// Walks the name=value pairs and decodes the value of the first one whose name matches, ignoring
// ASCII case. The result tells a field that is there but empty (true) from one that is absent
// (false); Value is empty in both cases.
bool GetFormFieldValue(const char* Data, const std::string& Name, std::string& Value)
{
    Value.clear();
    if (!Data)
        return false;
    const char* p = Data;
    while (*p) {
        const char* nameStart = p;
        while (*p && *p != '=')
            ++p;
        std::size_t nameLength = static_cast<std::size_t>(p - nameStart);
        if (*p == '=')
            ++p;
        // Names are compared as they were sent, without decoding; the length test comes first so
        // that the loop stays inside Name.
        bool same = nameLength == Name.size();
        for (std::size_t i = 0; same && i < nameLength; ++i)
            same = LowerAscii(nameStart[i]) == LowerAscii(Name[i]);
        if (same) {
            while (*p && *p != '&') {
                if (*p == '+') {
                    Value += ' ';
                    ++p;
                } else if (*p == '%' && p[1] && p[2]) {
                    // p[1] is tested before p[2], so a text ending right after the '%' is never
                    // read beyond its NUL.
                    Value += static_cast<char>(HexPairValue(p[1], p[2]));
                    p += 3;
                } else if (*p == '%') {
                    Value.append(p);
                    break;
                } else {
                    Value += *p++;
                }
            }
            return true;
        }
        while (*p && *p != '&')
            ++p;
        if (*p == '&')
            ++p;
    }
    return false;
}

std::string HtmlEscape(const std::string& Text)
{
    std::string result;
    result.reserve(Text.size());
    // One pass over the source means the '&' of an inserted reference is not escaped again: "<"
    // gives "&lt;", not "&amp;lt;".
    for (char c : Text) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        default: result += c;
        }
    }
    return result;
}
