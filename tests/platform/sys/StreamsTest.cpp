/*
 * Checks that a file stream stops at the size its file had on opening, or at the end of the span
 * set on it.
 */
#include "platform/sys/Streams.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

std::string ReadAll(TStream& Stream)
{
    std::string text;
    // Smaller than the test texts, so reading takes several calls: ten bytes arrive as 4, 4 and 2.
    char buffer[4];
    int count;
    while ((count = Stream.Read(buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(count));
    return text;
}

TEST(FileStream, ReadsNoMoreThanTheFileHadWhenOpenedOrItsSpanHolds)
{
    TScratchHome home;
    const std::string path = home.Root + "/file";
    std::ofstream(path, std::ios::binary) << "0123456789";
    TFileStream grown(path);
    std::ofstream(path, std::ios::binary | std::ios::app) << "appended";
    EXPECT_EQ(ReadAll(grown), "0123456789") << "an answer never sends more than it announced";

    TFileStream part(path);
    part.SetSpan(3, 5);
    EXPECT_EQ(part.Position(), 3);
    // With a span, Size is the end offset, 3 + 5, and not the span's length.
    EXPECT_EQ(part.Size(), 8);
    EXPECT_EQ(ReadAll(part), "34567");
}

} // namespace
