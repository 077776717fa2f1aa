/*
 * Checks a log writer that gathers text in memory: when the text reaches the file, and where it
 * goes once the file has been renamed. The file is read back through a stream of its own, so a
 * test sees what was really written and not what still waits. The timed write needs a running
 * message loop, so only the first test pumps; a large append, Flush, Reopen and the destructor
 * write without one.
 */
#include "platform/sys/BufferedAppendFile.h"
#include "platform/loop/Messages.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Opens the file anew on each call. A file that is missing or empty gives an empty string.
std::string Content(const std::string& Path)
{
    std::ifstream file(Path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(BufferedAppendFile, LinesWaitInMemoryAndReachTheFileWithinASecondOrAtOnceWhenManyWait)
{
    TScratchHome home;
    const std::string path = home.Root + "/log";
    {
        // The temporary stream has written and closed the file before the writer opens it. The
        // line shows that opening appends and does not truncate.
        std::ofstream(path) << "kept\n";
    }
    TBufferedAppendFile file(path);
    file.Append("one\n");
    EXPECT_EQ(Content(path), "kept\n") << "appending writes nothing at once";
    std::int64_t started = GetTickCount64();
    ASSERT_TRUE(PumpUntil([&] { return Content(path) == "kept\none\n"; }, 5000));
    EXPECT_LT(GetTickCount64() - started, 2500) << "at least once a second, with room for a loaded machine";

    // 71680 bytes are too many to hold back. The loop does not run between this append and the
    // check, so the write must happen inside Append.
    const std::string many(70 * 1024, 'x');
    file.Append(many);
    EXPECT_EQ(Content(path), "kept\none\n" + many);
}

TEST(BufferedAppendFile, ANewFileIsPrivateAndWhatWaitsIsWrittenAtTheEnd)
{
    TScratchHome home;
    const std::string path = home.Root + "/log";
    {
        // The block ends the writer's life while the line still waits, and no loop runs, so only
        // the destructor can write it.
        TBufferedAppendFile file(path);
        file.Append("last\n");
    }
    EXPECT_EQ(Content(path), "last\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A missing folder is not created; the constructor throws.
    EXPECT_THROW(TBufferedAppendFile(home.Root + "/no/such/folder/log"), EAppendFileError);
}

TEST(BufferedAppendFile, ReopeningAfterAMoveSendsWhatWaitedToTheMovedFileAndTheRestToANewOne)
{
    TScratchHome home;
    const std::string path = home.Root + "/log";
    TBufferedAppendFile file(path);
    file.Append("before\n");
    // A rename does not affect an open file: the writer still holds the one now called ".1", so
    // text appended before Reopen belongs there.
    ASSERT_EQ(std::rename(path.c_str(), (path + ".1").c_str()), 0);
    file.Append("moved\n");
    ASSERT_TRUE(file.Reopen());
    file.Append("after\n");
    file.Flush();
    EXPECT_EQ(Content(path + ".1"), "before\nmoved\n");
    EXPECT_EQ(Content(path), "after\n");

    ASSERT_EQ(std::rename(path.c_str(), (path + ".2").c_str()), 0);
    // A folder under the log's name cannot be opened for writing, which makes Reopen fail.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    file.Append("kept\n");
    EXPECT_FALSE(file.Reopen()) << "a name that cannot be opened keeps the old file";
    file.Append("still\n");
    file.Flush();
    // The failed Reopen lost nothing: both the line that waited before it and the one appended
    // after it are in the old file.
    EXPECT_EQ(Content(path + ".2"), "after\nkept\nstill\n");
}

} // namespace
