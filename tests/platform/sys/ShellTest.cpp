/*
 * Checks that ShellOpen hands its address to the opener in place, or prints it when there is none.
 */
#include "platform/sys/Shell.h"

#include <gtest/gtest.h>

namespace {

TEST(Shell, AnOpenerSetInPlaceTakesTheAddress)
{
    std::vector<std::string> opened;
    TShellOpener previous = SetShellOpener([&](const std::string& Address) { opened.push_back(Address); });
    ShellOpen("http://127.0.0.1");
    ShellOpen("http://");
    // The opener outlives the test and the lambda refers to a local, so the previous one must go
    // back.
    SetShellOpener(previous);
    EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1", "http://"}));
}

TEST(Shell, HeadlessTheAddressIsPrinted)
{
    TShellOpener previous = SetShellOpener({});
    testing::internal::CaptureStdout();
    ShellOpen("http://127.0.0.1:8080/");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "http://127.0.0.1:8080/\n");
    SetShellOpener(previous);
}

} // namespace
