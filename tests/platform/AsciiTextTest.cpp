/*
 * Runs IsPlainAddress over a table in which 8-bit bytes and a missing @ pass, while empty text,
 * spaces, angle brackets, a second @ and control characters are refused.
 */
#include "platform/AsciiText.h"

#include <gtest/gtest.h>

#include <string>

TEST(AsciiText, PlainAddressIsOneMailboxAndNothingElse)
{
    // The NUL case gives its length, 9, because a bare literal would end at the NUL and test only
    // "a".
    const struct {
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
