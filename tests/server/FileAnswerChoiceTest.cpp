// Which file answer a request's range and conditions choose, and the dates
// clients send them with.
#include "server/FileAnswer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tue, 05 Mar 2002 14:07:09 GMT
constexpr TDateTime FileTime = 1015337229;
// The last byte is therefore at offset 999, and a range starting at 1000 lies just past the end.
constexpr std::int64_t FileSize = 1000;

// Puts the whole choice into one string, status, offset and length: "206 10+10" is a part of ten
// bytes starting at offset 10, that is bytes 10 to 19.
std::string Chosen(const TFileAnswerRequest& Request, std::int64_t Size = FileSize)
{
    TFileAnswer answer = ChooseFileAnswer(Request, Size, FileTime);
    return std::to_string(answer.Status) + " " + std::to_string(answer.Offset) + "+" + std::to_string(answer.Length);
}

// Sets up what a GET would ask. The other conditions stay at their defaults, so a test adds only
// the one it is about.
TFileAnswerRequest RangeRequest(const std::string& Range, const std::string& IfRange = "")
{
    TFileAnswerRequest request;
    request.RangesApply = true;
    request.Range = Range;
    request.IfRange = IfRange;
    return request;
}

} // namespace

TEST(FileAnswerChoice, OneRangeIsAPartAnUnsatisfiableOneIsRefusedAndEveryOtherFormIsTheWholeFile)
{
    // Both ends of a range are inclusive, so 0-9 is ten bytes. An end past the file is cut:
    // 995-2000 leaves 5 bytes. A suffix counts from the end, 1000 - 10 = 990, and one longer than
    // the file gives all of it, still as a 206. Numbers too large for an integer act as very large
    // ones and must not wrap around. A reversed range such as 9-5 is malformed, not unsatisfiable,
    // and so yields the whole file.
    const struct {
        const char* Range;
        const char* Chosen;
    } cases[] = {
        {"", "200 0+1000"},
        {"bytes=0-9", "206 0+10"},
        {"bytes=10-19", "206 10+10"},
        {"bytes=990-", "206 990+10"},
        {"bytes=0-", "206 0+1000"},
        {"bytes=-10", "206 990+10"},
        {"bytes=-5000", "206 0+1000"},
        {"bytes=995-2000", "206 995+5"},
        {"bytes=999-999", "206 999+1"},
        {"bytes=5-5", "206 5+1"},
        {"BYTES=0-0", "206 0+1"},
        {" bytes= 3-4 ", "206 3+2"},
        {"bytes=0-99999999999999999999999", "206 0+1000"},
        {"bytes=1000-", "416 0+0"},
        {"bytes=1000-1005", "416 0+0"},
        {"bytes=99999999999999999999999-", "416 0+0"},
        {"bytes=-0", "416 0+0"},
        {"bytes=0-1,5-6", "200 0+1000"},
        {"bytes=0-1,", "200 0+1000"},
        {"bytes=9-5", "200 0+1000"},
        {"bytes=a-b", "200 0+1000"},
        {"bytes=-", "200 0+1000"},
        {"bytes=+1-2", "200 0+1000"},
        {"bytes=1", "200 0+1000"},
        {"bytes 0-9", "200 0+1000"},
        {"items=0-9", "200 0+1000"},
        {"bytes=0x1-2", "200 0+1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Range);
        EXPECT_EQ(Chosen(RangeRequest(c.Range)), c.Chosen);
    }
    // With a size of 0 even offset 0 is past the end, so forms that cover a whole non-empty file
    // are refused here.
    EXPECT_EQ(Chosen(RangeRequest("bytes=0-"), 0), "416 0+0") << "an empty file has no byte to send";
    EXPECT_EQ(Chosen(RangeRequest("bytes=-1"), 0), "416 0+0");

    TFileAnswerRequest head = RangeRequest("bytes=0-9");
    head.RangesApply = false;
    EXPECT_EQ(Chosen(head), "200 0+1000") << "HEAD answers as GET would without a range";
}

TEST(FileAnswerChoice, IfRangeKeepsTheRangeOnlyForTheFilesOwnDate)
{
    // The date must equal the file's own, whichever of the three forms spells it: one second later
    // fails just as one second earlier does. Entity tags and unreadable text match nothing, and
    // the answer falls back to the whole file, not to an error.
    const struct {
        const char* IfRange;
        const char* Chosen;
    } cases[] = {
        {"Tue, 05 Mar 2002 14:07:09 GMT", "206 0+10"},
        {"Tuesday, 05-Mar-02 14:07:09 GMT", "206 0+10"},
        {"Tue Mar  5 14:07:09 2002", "206 0+10"},
        {"Tue, 05 Mar 2002 14:07:10 GMT", "200 0+1000"},
        {"Tue, 05 Mar 2002 14:07:08 GMT", "200 0+1000"},
        {"\"an-entity-tag\"", "200 0+1000"},
        {"W/\"weak\"", "200 0+1000"},
        {"yesterday", "200 0+1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.IfRange);
        EXPECT_EQ(Chosen(RangeRequest("bytes=0-9", c.IfRange)), c.Chosen);
    }
    // Without a range a matching If-Range has nothing to keep, so it must not produce a 206 by
    // itself.
    EXPECT_EQ(Chosen(RangeRequest("", "Tue, 05 Mar 2002 14:07:09 GMT")), "200 0+1000");
}

TEST(FileAnswerChoice, IfModifiedSinceTheFilesTimeOrLaterIsNotModified)
{
    // Each request also carries a range, which shows the order: a 304 wins over the range, and a
    // condition that fails lets the range through as a 206. An unreadable date is ignored. So is a
    // good one when If-None-Match is present, as the last row shows.
    const struct {
        const char* Since;
        const char* NoneMatch;
        const char* Chosen;
    } cases[] = {
        {"Tue, 05 Mar 2002 14:07:09 GMT", "", "304 0+0"},
        {"Tue, 05 Mar 2002 14:07:10 GMT", "", "304 0+0"},
        {"Wed, 01 Jan 2031 00:00:00 GMT", "", "304 0+0"},
        {"Tuesday, 05-Mar-02 14:07:09 GMT", "", "304 0+0"},
        {"Tue Mar  5 14:07:09 2002", "", "304 0+0"},
        {"Tue, 05 Mar 2002 14:07:08 GMT", "", "206 0+10"},
        {"Tue, 05 Mar 2002 14:07:09", "", "206 0+10"},
        {"2002-03-05T14:07:09Z", "", "206 0+10"},
        {"Tue, 05 Mar 2002 14:07:09 GMT", "\"tag\"", "206 0+10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Since);
        TFileAnswerRequest request = RangeRequest("bytes=0-9");
        request.IfModifiedSince = c.Since;
        request.IfNoneMatch = c.NoneMatch;
        EXPECT_EQ(Chosen(request), c.Chosen);
    }
    TFileAnswerRequest head;
    head.IfModifiedSince = "Tue, 05 Mar 2002 14:07:09 GMT";
    EXPECT_EQ(Chosen(head), "304 0+0") << "HEAD is conditional too";
    // "No time" and time 0 must stay apart. Treating 0 as missing would send a file from the start
    // of 1970 again each time.
    EXPECT_EQ(ChooseFileAnswer(head, FileSize, NoDateTime).Status, 200) << "a file without a time is always sent";
    EXPECT_EQ(ChooseFileAnswer(head, FileSize, 0).Status, 304) << "the first second of 1970 is a time";
}

TEST(HttpText, ParseHttpDateReadsTheThreeFormsAndNothingElse)
{
    // Two-digit years fall on both sides of 2000: 94 is 1994, while 00 and 30 are 2000 and 2030.
    // In the third form a one-digit day is padded with a second space, and the row with a single
    // space is refused. The rows for Nov 6 and Nov 16 differ by 864000 seconds, ten days.
    const struct {
        const char* Text;
        TDateTime Time; // -1: not a date
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Sun Nov 16 08:49:37 1994", 784975777},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 29 Feb 2000 23:59:59 GMT", 951868799},
        {"Tuesday, 01-Jan-30 00:00:00 GMT", 1893456000},
        {"Saturday, 01-Jan-00 00:00:00 GMT", 946684800},
        {"Sun, 06 Nov 1994 08:49:37 UTC", -1},
        {"Sun, 06 Nov 1994 08:49:37", -1},
        {"Sun, 6 Nov 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 94 08:49:37 GMT", -1},
        {"sun, 06 nov 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 24:00:00 GMT", -1},
        {"Sun, 31 Feb 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", -1},
        {"Sun Nov 6 08:49:37 1994", -1},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", -1},
        {"Funday, 06-Nov-94 08:49:37 GMT", -1},
        {"", -1},
        {"Sun", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TDateTime time = -1;
        bool parsed = ParseHttpDate(c.Text, time);
        // Success is told by the returned bool, since 0 is a valid time. The time is compared only
        // after a success, so nothing is asked of its value when parsing fails.
        EXPECT_EQ(parsed, c.Time != -1);
        if (parsed) {
            EXPECT_EQ(time, c.Time);
        }
    }
}
