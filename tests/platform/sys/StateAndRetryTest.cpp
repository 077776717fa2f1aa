// The shared helpers for kept state and retry delays.
#include "platform/sys/Paths.h"
#include "platform/sys/RetryDelay.h"

#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Gives 0 for a missing path or one that is not a folder, so comparing with 0700 also proves that
// the folder exists.
unsigned ModeOf(const std::string& Path)
{
    struct stat info {};
    return ::stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? info.st_mode & 0777 : 0;
}

} // namespace

TEST(StateDirectory, FollowsXdgStateHomeOrDefaultsUnderHome)
{
    TScratchHome home;
    struct TCase {
        std::optional<std::string> StateHome;
        std::string Expected;
    };
    const TCase cases[] = {
        {home.Root + "/state", home.Root + "/state/lantana"},
        {std::nullopt, home.Root + "/home/.local/state/lantana"},
        {"relative/state", home.Root + "/home/.local/state/lantana"},
    };
    for (const TCase& c : cases) {
        home.Keep("XDG_STATE_HOME", c.StateHome);
        EXPECT_EQ(StateDirectory(), c.Expected);
        // Nothing here makes the folder, so StateDirectory must have done so while finding its
        // name. The relative path is ignored and gives the same result as an unset variable.
        EXPECT_EQ(ModeOf(c.Expected), 0700u) << c.Expected;
    }
    EXPECT_EQ(ModeOf(home.Root + "/home/.local"), 0700u) << "parents are made private too";
}

TEST(RetryDelay, TheEnvironmentReplacesEveryDelay)
{
    TScratchHome home;
    // A value counts when all of it is a number from zero up that fits; otherwise the caller's 300
    // stands. "0" is valid and means no delay, unlike the empty text.
    const std::pair<std::optional<std::string>, int> cases[] = {
        {std::nullopt, 300}, {"", 300}, {"7", 7}, {"0", 0}, {"-5", 300}, {"3x", 300}, {"99999999999", 300},
    };
    for (const auto& [value, expected] : cases) {
        home.Keep("LANTANA_RETRY_SECONDS", value);
        EXPECT_EQ(RetryDelaySeconds(300), expected) << value.value_or("<unset>");
    }
}
