/*
 * Checks that opening one path repeatedly during a single loop pass shares one opening, and that a
 * later pass opens the file afresh. TInPass gets a test body into such a pass: RunOnce writes a
 * byte to a pipe, the loop finds the read end ready, and Readable runs the body. Replace swaps
 * files by rename, so an opening already held still refers to the old content.
 */
#include "platform/loop/HandleWatch.h"
#include "platform/sys/SharedOpenFile.h"
#include "platform/sys/Streams.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

// Runs Body from the loop's pass over the ready handles, once per byte
// written to its pipe.
class TInPass final : public THandleWatch {
public:
    explicit TInPass(std::function<void()> ABody) : Body(std::move(ABody))
    {
        EXPECT_EQ(::pipe(Pipe), 0);
        Watch(Pipe[0]);
    }
    ~TInPass() override
    {
        // The watch ends before its descriptor is closed, so the loop is not left with a closed or
        // reused number.
        Release();
        ::close(Pipe[0]);
        ::close(Pipe[1]);
    }
    void RunOnce()
    {
        const int before = Runs;
        EXPECT_EQ(::write(Pipe[1], "x", 1), 1);
        EXPECT_TRUE(PumpUntil([&] { return Runs > before; }));
    }

    void Readable() override
    {
        char byte;
        // The byte must be taken out, or the handle would stay ready and the body would run again.
        EXPECT_EQ(::read(Pipe[0], &byte, 1), 1);
        Body();
        // Counted after the body, so RunOnce does not return before the body has finished.
        ++Runs;
    }
    void Writable() override {}

private:
    std::function<void()> Body;
    int Pipe[2] = {-1, -1};
    int Runs = 0;
};

void Replace(const std::string& Path, const std::string& Text)
{
    std::ofstream(Path + ".new", std::ios::binary) << Text;
    ASSERT_EQ(std::rename((Path + ".new").c_str(), Path.c_str()), 0);
}

TEST(SharedOpenFile, OneOpeningPerNameAndPassAndAFreshOneInTheNext)
{
    TScratchHome home;
    const std::string path = home.Root + "/page.html";
    Replace(path, "first");

    // Holding a through the second pass keeps its address taken, so c differing from a really
    // means a new object.
    std::shared_ptr<const TOpenFile> a, b, c;
    TInPass pass([&] {
        a = OpenSharedForReading(path);
        Replace(path, "second!");
        b = OpenSharedForReading(path);
    });
    pass.RunOnce();
    EXPECT_EQ(a, b) << "one pass shares the opening";
    EXPECT_EQ(b->Size, 5);

    TInPass next([&] { c = OpenSharedForReading(path); });
    next.RunOnce();
    EXPECT_NE(c, a);
    EXPECT_EQ(c->Size, 7) << "the next pass sees the file as it is now";

    EXPECT_NE(OpenSharedForReading(path), OpenSharedForReading(path)) << "outside a pass nothing is kept";

    // A small file is read once for all the answers of its opening.
    std::string first(7, '?'), second(7, '?');
    TInPass reading([&] {
        TFileStream one(path);
        EXPECT_EQ(one.Read(first.data(), 7), 7);
        // Opening with in as well as out overwrites the same file without truncating it. The
        // second stream still reads lower case, which shows that its bytes come from the first
        // read.
        std::ofstream(path, std::ios::binary | std::ios::in) << "SECOND!";
        TFileStream two(path);
        // Two bytes in, five long: "second!" gives "cond!".
        two.SetSpan(2, 5);
        EXPECT_EQ(two.Read(second.data(), 7), 5);
    });
    reading.RunOnce();
    EXPECT_EQ(first, "second!");
    EXPECT_EQ(second.substr(0, 5), "cond!");
    EXPECT_THROW(OpenSharedForReading(home.Root), EFOpenError);
}

} // namespace
