// What Accept-Encoding accepts, which lists of tags If-None-Match holds, and
// which answer a tag chooses with the other conditions.
#include "server/ContentCoding.h"
#include "server/FileAnswer.h"

#include <gtest/gtest.h>

// Calls the coding, tag and condition functions directly on literal header values, with no server
// or file involved. The tests are independent and go from the parts to the whole: whether gzip is
// accepted, which types are worth it, how a tag is spelled, how a list is compared with one, and
// how ChooseFileAnswer weighs tag, date and range together. The larger tables hold an input and
// its expected result per row, and SCOPED_TRACE names the row that failed.
TEST(ContentCoding, AcceptEncodingAcceptsGzipByNameOrByStarWithAWeightAboveZero)
{
    // An entry that names gzip overrules the star whichever comes first, so "*, gzip;q=0" refuses.
    // A weight that is malformed, above 1 or longer than three decimals refuses as zero does,
    // while a parameter other than q is passed over.
    const struct {
        const char* AcceptEncoding;
        bool Accepts;
    } cases[] = {
        {"gzip", true},
        {"gzip, deflate, br, zstd", true},
        {"GZIP", true},
        {"x-gzip", true},
        {"br;q=1.0, gzip;q=0.5", true},
        {"gzip; q=0.001", true},
        {"gzip;Q=1", true},
        {"*", true},
        {"br, *;q=0.1", true},
        {"", false},
        {"identity", false},
        {"deflate, br", false},
        {"gzip;q=0", false},
        {"gzip;q=0.000", false},
        {"gzip; q = 0", false},
        {"gzip;q=0, *", false},
        {"*, gzip;q=0", false},
        {"*;q=0", false},
        {"gzip;q=2", false},
        {"gzip;q=1.5", false},
        {"gzip;q=0.0001", false},
        {"gzip;q=", false},
        {"gzip;q=abc", false},
        {"gzipper", false},
        {"gzip;level=9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.AcceptEncoding);
        EXPECT_EQ(AcceptsGzip(c.AcceptEncoding), c.Accepts);
    }
}

TEST(ContentCoding, TheTypesCompressedAreTextAndTextLikeFormats)
{
    for (const char* type : {"text/html", "text/css", "text/javascript", "application/json", "image/svg+xml",
                             "text/plain", "application/xml", "application/wasm"})
        EXPECT_TRUE(CompressibleType(type)) << type;
    // The whole type name has to match: "text/html-sandboxed" begins like a compressed type and is
    // still refused.
    for (const char* type : {"image/png", "image/jpeg", "application/zip", "font/woff2", "video/mp4",
                             "application/binary", "application/gzip", "text/html-sandboxed"})
        EXPECT_FALSE(CompressibleType(type)) << type;
}

TEST(ContentCoding, AWeakTagTellsSizeAndTimeInHexAndAFormOfItsOwn)
{
    // 4096 is 1000 in hex. The time is in nanoseconds, so two writes one nanosecond apart get
    // different tags.
    EXPECT_EQ(WeakEntityTag(4096, 1015337229000000001), "W/\"1000-e1733d48dc64201\"");
    EXPECT_EQ(WeakEntityTag(0, 0, "gzip"), "W/\"0-0-gzip\"");
    EXPECT_NE(WeakEntityTag(4096, 1), WeakEntityTag(4096, 2)) << "a rewrite within a second";
}

TEST(ContentCoding, IfNoneMatchHoldsAListedTagByTheWeakComparisonOrStar)
{
    // The weak comparison drops the W/ prefix but nothing else: hex case counts, the quotes must
    // be there and closed, and a comma inside quotes does not split the list.
    const std::string tag = "W/\"1000-2a\"";
    const struct {
        const char* IfNoneMatch;
        bool Holds;
    } cases[] = {
        {"W/\"1000-2a\"", true},
        {"\"1000-2a\"", true},
        {"*", true},
        {" * ", true},
        {"W/\"x\", W/\"1000-2a\"", true},
        {"\"a,b\",W/\"1000-2a\"", true},
        {"W/\"1000-2b\"", false},
        {"W/\"1000-2a-gzip\"", false},
        {"W/\"1000-2A\"", false},
        {"1000-2a", false},
        {"W/\"1000-2a", false},
        {"\"x\", 1000-2a", false},
        {"w/\"1000-2a\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.IfNoneMatch);
        EXPECT_EQ(EntityTagListMatches(c.IfNoneMatch, tag), c.Holds);
    }
}

TEST(ContentCoding, IfNoneMatchOverrulesIfModifiedSinceWhenTheAnswerHasATag)
{
    // Tue, 05 Mar 2002 14:07:09 GMT
    constexpr TDateTime fileTime = 1015337229;
    const std::string tag = "W/\"3e8-1\"";
    // The range asks for 10 of 1000 bytes, so 206 means that no condition stopped the answer and
    // 304 that one did. A Since of 14:07:08 is one second before the file's time and counts as
    // modified.
    const struct {
        const char* NoneMatch;
        const char* Since;
        const char* Tag;
        int Status;
    } cases[] = {
        {"W/\"3e8-1\"", "", "W/\"3e8-1\"", 304},
        {"W/\"3e8-1\"", "Tue, 05 Mar 2002 14:07:08 GMT", "W/\"3e8-1\"", 304},
        {"W/\"other\"", "Wed, 01 Jan 2031 00:00:00 GMT", "W/\"3e8-1\"", 206},
        {"*", "", "W/\"3e8-1\"", 304},
        {"", "Wed, 01 Jan 2031 00:00:00 GMT", "W/\"3e8-1\"", 304},
        {"", "Tue, 05 Mar 2002 14:07:08 GMT", "W/\"3e8-1\"", 206},
        // Without a tag of its own, no tag condition holds and the date is not asked.
        {"W/\"3e8-1\"", "Wed, 01 Jan 2031 00:00:00 GMT", "", 206},
        {"*", "", "", 206},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.NoneMatch) + " | " + c.Since + " | " + c.Tag);
        TFileAnswerRequest request;
        request.RangesApply = true;
        request.Range = "bytes=0-9";
        request.IfNoneMatch = c.NoneMatch;
        request.IfModifiedSince = c.Since;
        EXPECT_EQ(ChooseFileAnswer(request, 1000, fileTime, c.Tag).Status, c.Status);
    }
}
