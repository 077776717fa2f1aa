// The kept gzip forms: made once per version of a file, within their bound,
// the least recently used given up first.
#include "server/CompressionCache.h"
#include "tests/support/HttpTestSite.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <random>
#include <string>

namespace {

std::string Gunzip(const std::string& Form)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string text;
    char out[65536];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Form.data()));
    stream.avail_in = static_cast<uInt>(Form.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(out);
        stream.avail_out = sizeof out;
        status = inflate(&stream, Z_NO_FLUSH);
        text.append(out, sizeof out - stream.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the gzip member";
    inflateEnd(&stream);
    return text;
}

// Text that compresses about as a page does.
std::string PageText(std::size_t Size, unsigned Seed)
{
    std::mt19937 random(Seed);
    static const char* const words[] = {"<p>", "order ", "lantana ", "</p>\n", "class=\"field\" ", "name ", "42 "};
    std::string text;
    while (text.size() < Size)
        text += words[random() % 7];
    text.resize(Size);
    return text;
}

// Bytes that do not compress: their form is a little larger than they are.
std::string NoiseBytes(std::size_t Size, unsigned Seed)
{
    std::mt19937 random(Seed);
    std::string bytes(Size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// What the cache gives for this version when Text is the file's content
// now, and whether it read Text to make it.
struct TAsked {
    std::string Text; // of the form; empty for none
    bool Made = false;
};

TAsked Ask(TCompressionCache& Cache, const std::string& Name, std::int64_t Time, const std::string& Content)
{
    TMemoryStream source(Content);
    std::shared_ptr<const std::string> form =
        Cache.GzipForm(Name, static_cast<std::int64_t>(Content.size()), Time, source);
    return {form ? Gunzip(*form) : std::string(), source.Position() > 0};
}

} // namespace

TEST(CompressionCache, AFormIsMadeOncePerVersionOfItsFile)
{
    TCompressionCache cache;
    const std::string first = PageText(5000, 1);
    const std::string second = PageText(5000, 2); // the same size, other bytes
    TAsked made = Ask(cache, "/site/a.html", 100, first);
    EXPECT_TRUE(made.Made);
    EXPECT_EQ(made.Text, first);
    // The same size and time: the kept form, the file not read again.
    TAsked kept = Ask(cache, "/site/a.html", 100, second);
    EXPECT_FALSE(kept.Made);
    EXPECT_EQ(kept.Text, first);
    // A new time is a new version, and the old form goes.
    TAsked renewed = Ask(cache, "/site/a.html", 101, second);
    EXPECT_TRUE(renewed.Made);
    EXPECT_EQ(renewed.Text, second);
    TCompressionCache alone;
    Ask(alone, "/site/a.html", 101, second);
    EXPECT_EQ(cache.TotalBytes(), alone.TotalBytes()) << "the old version's form is still counted";
    TAsked grown = Ask(cache, "/site/a.html", 101, second + "x");
    EXPECT_TRUE(grown.Made) << "a new size is a new version";
    EXPECT_EQ(Ask(cache, "/site/b.html", 101, first).Text, first) << "forms are kept per file";
    EXPECT_EQ(Ask(cache, "/site/a.html", 101, first + "x").Text, second + "x");
}

TEST(CompressionCache, StaysWithinItsBoundGivingUpTheLeastRecentlyUsed)
{
    const std::size_t bound = 64 * 1024;
    TCompressionCache cache(bound, 16 * 1024, 1024 * 1024);
    const std::string kept = NoiseBytes(6000, 99);
    ASSERT_TRUE(Ask(cache, "/site/kept.js", 1, kept).Made);
    ASSERT_TRUE(Ask(cache, "/site/old.js", 1, NoiseBytes(6000, 98)).Made);
    for (unsigned i = 0; i < 60; ++i) {
        ASSERT_TRUE(Ask(cache, "/site/file" + std::to_string(i) + ".js", 1, NoiseBytes(6000, i)).Made);
        EXPECT_LE(cache.TotalBytes(), bound);
        // Used all the time, it is never the one given up.
        EXPECT_FALSE(Ask(cache, "/site/kept.js", 1, NoiseBytes(6000, 1000 + i)).Made) << i;
    }
    EXPECT_GT(cache.TotalBytes(), bound - 2 * 6200) << "room is given up one form at a time";
    TAsked old = Ask(cache, "/site/old.js", 1, NoiseBytes(6000, 97));
    EXPECT_TRUE(old.Made) << "the least recently used form is still kept";
    EXPECT_EQ(Ask(cache, "/site/kept.js", 1, NoiseBytes(6000, 5)).Text, kept);
    EXPECT_LE(cache.TotalBytes(), bound);
}

TEST(CompressionCache, AVersionWhoseFormPassesTheBoundIsSentAsItIsAndNotCompressedAgain)
{
    TCompressionCache cache(64 * 1024, 16 * 1024, 100 * 1024);
    TAsked tooLarge = Ask(cache, "/site/noise.js", 1, NoiseBytes(20000, 3));
    EXPECT_TRUE(tooLarge.Made);
    EXPECT_EQ(tooLarge.Text, "");
    EXPECT_FALSE(Ask(cache, "/site/noise.js", 1, NoiseBytes(20000, 4)).Made) << "compressed once more";
    EXPECT_LT(cache.TotalBytes(), 1024u) << "what was made is not kept";
    // Text that shrinks to well within the bound is kept.
    EXPECT_EQ(Ask(cache, "/site/noise.js", 2, PageText(90000, 5)).Text, PageText(90000, 5));
    TAsked source = Ask(cache, "/site/big.js", 1, PageText(100 * 1024 + 1, 6));
    EXPECT_FALSE(source.Made) << "a file above the source bound was read";
    EXPECT_EQ(source.Text, "");
}

TEST(CompressionCache, AFileCutShortWhileReadHasNoForm)
{
    THttpTestSite site;
    site.Write("cut.html", PageText(6000, 7));
    TFileStream file(site.PathOf("cut.html"));
    ASSERT_EQ(::truncate(site.PathOf("cut.html").c_str(), 3000), 0);
    TCompressionCache cache;
    EXPECT_EQ(cache.GzipForm(site.PathOf("cut.html"), file.Size(), file.ModifiedTimeNs(), file), nullptr);
}
