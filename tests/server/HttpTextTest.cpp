// The text functions of the HTTP server, case by case.
#include "server/HttpText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace std::string_literals;

// The extension starts at the last dot, and a slash, backslash or colon behind that dot means
// there is none: in "/site/v1.0/readme" the dot belongs to the folder. "c:readme.txt" has its
// colon before the dot and is still text/plain, while "a.txt:stream" is not. Case does not matter,
// and a missing or unknown extension gives application/binary.
TEST(HttpText, ContentTypeOfByExtension)
{
    const struct {
        const char* FileName;
        const char* Type;
    } cases[] = {
        {"/site/index.htm", "text/html"},
        {"/site/index.HTML", "text/html"},
        {"/site/file.JPG", "image/jpeg"},
        {"/site/photo.jpeg", "image/jpeg"},
        {"/site/anim.gif", "image/gif"},
        {"/site/icon.bmp", "image/bmp"},
        {"/site/x.txt", "text/plain"},
        {"/site/readme", "application/binary"},
        {"/site/name.", "application/binary"},
        {"/site/.", "application/binary"},
        {"/site/v1.0/readme", "application/binary"},
        {"c:\\site.d\\readme", "application/binary"},
        {"c:readme.txt", "text/plain"},
        {"/site/a.txt:stream", "application/binary"},
        {"/site/.htm", "text/html"},
        {"/site/archive.tar.gz", "application/gzip"},
        {"/site/notes.unknownextension", "application/binary"},
        {"/site/style.css", "text/css"},
        {"/site/app.js", "text/javascript"},
        {"/site/mod.mjs", "text/javascript"},
        {"/site/data.json", "application/json"},
        {"/site/logo.PNG", "image/png"},
        {"/site/logo.svg", "image/svg+xml"},
        {"/site/favicon.ico", "image/x-icon"},
        {"/site/pic.webp", "image/webp"},
        {"/site/feed.xml", "application/xml"},
        {"/site/doc.pdf", "application/pdf"},
        {"/site/code.wasm", "application/wasm"},
        {"/site/font.woff", "font/woff"},
        {"/site/font.woff2", "font/woff2"},
        {"/site/song.mp3", "audio/mpeg"},
        {"/site/film.mp4", "video/mp4"},
        {"/site/film.webm", "video/webm"},
        {"/site/all.zip", "application/zip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContentTypeOf(c.FileName), c.Type) << c.FileName;
}

TEST(HttpText, HttpDateNamesDayAndMonthInEnglish)
{
    // Times are seconds since 1970 in UTC. The rows sit on edges: the last second of a year and
    // the first of the next, leap days (2000 is a leap year although it ends a century), the
    // largest signed 32-bit value and a time beyond it.
    const struct {
        TDateTime Time;
        const char* Text;
    } cases[] = {
        {1015337229, "Tue, 05 Mar 2002 14:07:09"},
        {1, "Thu, 01 Jan 1970 00:00:01"},
        {951782400, "Tue, 29 Feb 2000 00:00:00"},
        {1704067199, "Sun, 31 Dec 2023 23:59:59"},
        {1704067200, "Mon, 01 Jan 2024 00:00:00"},
        {1709164800, "Thu, 29 Feb 2024 00:00:00"},
        {2147483647, "Tue, 19 Jan 2038 03:14:07"},
        {4102444800, "Fri, 01 Jan 2100 00:00:00"},
    };
    // The text ends with the seconds. The zone is not part of it, so whoever writes a header line
    // has to add "GMT".
    for (const auto& c : cases)
        EXPECT_EQ(HttpDate(c.Time), c.Text) << c.Time;
}

TEST(HttpText, HexPairValueReadsDigitsLettersAndLeadingSpaces)
{
    // Letters count as (code & 15) + 9 without a check for F, so 'z' is 10 + 9 = 19. Leading
    // spaces are skipped, and reading stops at the first character that is neither letter nor
    // digit: '1' and '.' give 1, '.' and '1' give 0.
    const struct {
        char C1, C2;
        unsigned char Value;
    } cases[] = {
        {'4', '1', 0x41}, {'f', 'F', 0xFF}, {'0', '0', 0x00}, {'2', 'e', 0x2E}, {'5', 'c', 0x5C},
        {'4', 'G', 80},   // 4 * 16 + ('G' & 15) + 9
        {'z', 'z', 67},   // (19 * 16 + 19) & 0xFF
        {' ', 'A', 10},   {' ', ' ', 0},    {'A', ' ', 10},   {'1', '.', 1},
        {'.', '1', 0},    {'%', '4', 0},    {'&', 'y', 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexPairValue(c.C1, c.C2), c.Value) << c.C1 << c.C2;
}

// Takes whatever two characters follow a percent sign, digits or not. In "%%41" the first percent
// uses up "%4", which has the value 0, and the "1" stays as text. With fewer than two characters
// left the percent stays too. A plus is not turned into a blank here, unlike in form values.
TEST(HttpText, PercentDecodeReplacesEveryPercentWithTwoFollowing)
{
    const struct {
        // Strings and not character pointers, because a decoded zero byte would end a plain C
        // string and hide what comes after it.
        std::string Text;
        std::string Decoded;
    } cases[] = {
        {"/a%20b.htm", "/a b.htm"},
        {"/a+b", "/a+b"},
        {"/a%4Gb", "/aPb"},
        {"/%2e%2E/x", "/../x"},
        {"/a%5cb%2fc", "/a\\b/c"},
        {"/a%00b", "/a\0b"s},
        {"/end%", "/end%"},
        {"/end%4", "/end%4"},
        {"%%41", "\0"s "1"},
        {"/a% 1", "/a\x01"},
        {"/%zz", "/C"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentDecode(c.Text), c.Decoded) << c.Text;
}

// Field names are compared whole, without case and undecoded: "mail" does not match "email", and
// "a%3D" does not match "a=". Values are decoded, with plus as a blank. A field without an equals
// sign hides the one behind it, so "flag&email=x" has no email, but at the end of the data it is
// found with an empty value.
TEST(HttpText, GetFormFieldValueFindsTheFirstFieldOfTheName)
{
    const struct {
        const char* Data;
        const char* Name;
        std::optional<std::string> Value; // nullopt: not found
    } cases[] = {
        {"name=Li+Lei&email=a%2Cb", "EMAIL", "a,b"},
        {"name=Li+Lei&email=a%2Cb", "name", "Li Lei"},
        {"name=Li+Lei&email=a%2Cb", "mail", std::nullopt},
        {"flag&email=x", "email", std::nullopt},
        {"x=%&y", "x", "\0"s},
        {"x=%&y", "y", ""}, // only a matching field consumes the pair after %
        {"a=1%", "a", "1%"},
        {"a=1%4", "a", "1%4"},
        {"a=1&a=2", "a", "1"},
        {"a%3D=x", "a=", std::nullopt},
        {"a=&b=2", "a", ""},
        {"a=1&b", "b", ""},
        {"a=%41%42+%2B", "a", "AB +"},
        {"", "a", std::nullopt},
        {nullptr, "a", std::nullopt},
    };
    for (const auto& c : cases) {
        // Starts with other text to show that a failed search also empties the value and does not
        // leave the caller's old content in place.
        std::string value = "stale";
        bool found = GetFormFieldValue(c.Data, c.Name, value);
        // Null data is one of the rows, and a null character pointer must not be streamed, so the
        // message puts "nil" in its place.
        EXPECT_EQ(found, c.Value.has_value()) << (c.Data ? c.Data : "nil") << " " << c.Name;
        EXPECT_EQ(value, c.Value.value_or("")) << (c.Data ? c.Data : "nil") << " " << c.Name;
    }
}

// The ampersands of the references themselves must not be escaped again: "<" becomes "&lt;" and
// not "&amp;lt;". The single quote, control bytes and bytes above 0x7F pass unchanged, and a
// percent sequence is not decoded.
TEST(HttpText, HtmlEscapeWritesTheFourMarkupBytesAsReferences)
{
    EXPECT_EQ(HtmlEscape("/<script>alert(\"x&y\")</script>'"),
              "/&lt;script&gt;alert(&quot;x&amp;y&quot;)&lt;/script&gt;'");
    EXPECT_EQ(HtmlEscape("/\xb2\xe2\x01%20"), "/\xb2\xe2\x01%20");
}
