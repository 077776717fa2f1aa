#include "platform/ui/Application.h"
#include "platform/sys/InstanceLock.h"

#include "tests/support/ForkedChild.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// In another process: 1 when its guard holds the lock, 2 when it asked the
// application to terminate, 3 when neither.
int SecondInstance(bool Terminate)
{
    return RunInChild([Terminate] {
        TXJustOne guard;
        guard.Terminate = Terminate;
        guard.Loaded();
        return guard.Acquired() ? 1 : Application->Terminated() ? 2 : 3;
    });
}

// The util-linux flock program: 0 when it could take the lock at once.
int FlockProgram(const std::string& Path)
{
    return std::system(("flock -n '" + Path + "' true").c_str());
}

TEST(InstanceLock, OneInstancePerExecutableName)
{
    TScratchHome home;
    std::string path = home.Runtime + "/test_platform.lock";
    EXPECT_EQ(InstanceLockPath("test_platform"), path);
    {
        TXJustOne first;
        first.Loaded();
        ASSERT_TRUE(first.Acquired());
        EXPECT_FALSE(Application->Terminated());
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(SecondInstance(true), 2);
        EXPECT_EQ(SecondInstance(false), 3);
        EXPECT_NE(FlockProgram(path), 0);
    }
    // The lock goes with its holder.
    EXPECT_EQ(FlockProgram(path), 0);
    EXPECT_EQ(SecondInstance(true), 1);
}

TEST(InstanceLock, ALockHeldByAnotherProgramStopsTheStart)
{
    TScratchHome home;
    std::string path = home.Runtime + "/test_platform.lock";
    // The lock stays with the sleeping process, the only one that holds it.
    std::string hold = "(flock 9 && exec sleep 30) 9>'" + path + "' >/dev/null 2>&1 & echo $! > '" + home.Root + "/holder'";
    ASSERT_EQ(std::system(hold.c_str()), 0);
    for (int i = 0; i < 100 && FlockProgram(path) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // until the holder has it
    ASSERT_NE(FlockProgram(path), 0);
    EXPECT_EQ(SecondInstance(true), 2);
    std::system(("kill $(cat '" + home.Root + "/holder')").c_str());
}

TEST(InstanceLock, WithoutARuntimeFolderTheLockLivesInTheConfigFolder)
{
    TScratchHome home;
    home.Keep("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(InstanceLockPath("MyServer.EXE"), home.Config + "/MyServer.EXE.lock");
    TXJustOne guard;
    guard.Loaded();
    EXPECT_TRUE(guard.Acquired());
    EXPECT_TRUE(std::filesystem::exists(home.Config + "/test_platform.lock"));
    EXPECT_EQ(SecondInstance(true), 2);
}

} // namespace
