/*
 * Checks a mail address test and two number readers against tables of input and expected result.
 * The two readers differ in their rules: one clamps a number that is too large and still succeeds,
 * the other rejects it and leaves the output alone.
 */
#include "platform/net/AsciiText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

TEST(AsciiText, PlainAddressIsOneMailboxAndNothingElse)
{
    const struct {
        // A std::string because one row holds a NUL byte: its nine bytes are given with their
        // length, where a plain C string would end after the first letter and pass as an address.
        std::string Text;
        bool Plain;
    } cases[] = {
        {"a@b.test", true},
        {"Li.Lei+order@example.test", true},
        {"\xc0\xee@b.test", true}, // a name in the site's code page
        {"local-only", true},
        {"", false},
        {"<a@b.test>", false},
        {"<a@b.test> SIZE=1 BODY=8BITMIME", false},
        {"a@b.test SIZE=1", false},
        {"a b@c.test", false},
        {"a@b.test>", false},
        {"a@b@c.test", false},
        {"a\t@b.test", false},
        {std::string("a\0@b.test", 9), false},
        {"a\x7f@b.test", false},
        {"a\r\nRCPT TO:<x@y.test>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPlainAddress(c.Text), c.Plain) << c.Text;
}

// A number past the range is still a success: 9223372036854775808, one above INT64_MAX, reads as
// INT64_MAX. Signs, blanks and a hexadecimal prefix fail, while leading zeros do no harm.
TEST(AsciiText, ReadDecimalTakesDigitsOnlyAndStopsAtTheLargestValue)
{
    const struct {
        const char* Text;
        bool Ok;
        std::int64_t Value;
    } cases[] = {
        {"0", true, 0},
        {"007", true, 7},
        {"65535", true, 65535},
        {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", true, INT64_MAX},
        {"99999999999999999999999", true, INT64_MAX},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"0x10", false, 0},
        {"12a", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects -1, so a reader that reports success without writing the value is caught.
        std::int64_t value = -1;
        EXPECT_EQ(ReadDecimal(c.Text, value), c.Ok) << '"' << c.Text << '"';
        if (c.Ok) {
            EXPECT_EQ(value, c.Value) << '"' << c.Text << '"';
        }
    }
}

// Blanks may lead but not follow, and the sign comes before the hexadecimal prefix: -$10 is minus
// 16.
TEST(AsciiText, TextToIntReadsSignedDecimalOrHexadecimalWithinInt)
{
    const struct {
        const char* Text;
        bool Ok;
        int Value;
    } cases[] = {
        {"42", true, 42},
        {"   42", true, 42},
        {"\t-12", true, -12},
        {"+7", true, 7},
        {"0x1a", true, 26},
        {"0X1A", true, 26},
        {"$ff", true, 255},
        {"-$10", true, -16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"-", false, 0},
        {"0x", false, 0},
        {"$", false, 0},
        {"42 ", false, 0},
        {"4 2", false, 0},
        {"abc", false, 0},
        {"1.0", false, 0},
    };
    for (const auto& c : cases) {
        int value = -99;
        EXPECT_EQ(TextToInt(c.Text, value), c.Ok) << '"' << c.Text << '"';
        // After a failure the -99 must still be there, so callers can preset a default.
        EXPECT_EQ(value, c.Ok ? c.Value : -99) << '"' << c.Text << '"';
    }
}
