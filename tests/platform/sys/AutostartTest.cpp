/*
 * Checks the desktop entries that start a program at login. The main test lets the desktop's own
 * launcher run an entry, with a small script in place of the program that writes down the path it
 * was started by; if that equals the path given, the quoting survived the whole way. The other
 * tests pin the quoted text itself, the removal of entries and the error for one that cannot be
 * written. Tests that touch entries create a TScratchHome first, so they work in a throwaway home.
 */
#include "platform/sys/Autostart.h"

#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// A stand-in for the executable: it writes the path it was started by.
void WriteMarkerProgram(const std::string& Path, const std::string& Marker)
{
    // $0 is the path the script was started by, and printf adds no line end, so the marker holds
    // exactly that path. The marker's own path stands in single quotes and must not contain one,
    // which is why it lies outside the oddly named folders.
    WriteFileBytes(Path, "#!/bin/sh\nprintf '%s' \"$0\" > '" + Marker + "'\n");
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all);
}

// Looks up to 200 times, 50 ms apart, so it gives up after about 10 seconds. The launcher does not
// wait for the program it starts, hence the polling.
bool WaitForFile(const std::string& Path)
{
    for (int i = 0; i < 200; ++i) {
        if (std::filesystem::exists(Path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(Autostart, TheEntryStartsTheExecutableByItsFullPath)
{
    TScratchHome home;
    std::string entry = home.Config + "/autostart/lantanad.desktop";
    // Folders that need the Exec quoting: blanks, quotes, '$', '`', '\'.
    const char* folders[] = {"plain", "with blank", "quote\"d and 'single'", "dollar$HOME", "back`tick`",
                             "back\\slash"};
    for (const char* folder : folders) {
        std::string exe = home.Root + "/" + folder + "/lantanad";
        std::string marker = home.Root + "/started";
        WriteMarkerProgram(exe, marker);
        // The marker of the pass before would satisfy WaitForFile at once, even if this program
        // never started.
        std::filesystem::remove(marker);

        SetAutostartEntry("lantanad", exe);
        ASSERT_TRUE(std::filesystem::exists(entry));
        // The desktop's own launcher reads the entry and starts the program.
        std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY gio launch '" + entry + "' >/dev/null 2>&1";
        // The entry's path does not change between passes, so each pass also checks that an
        // existing entry is replaced. The display variables are unset so that the launch does not
        // depend on a running desktop.
        ASSERT_EQ(std::system(command.c_str()), 0) << folder << "\n" << ReadFileBytes(entry);
        ASSERT_TRUE(WaitForFile(marker)) << folder;
        EXPECT_EQ(ReadFileBytes(marker), exe) << folder;
    }
    // The entry left over is that of the last folder, "back\slash". Its one backslash is doubled
    // by the Exec quoting and doubled again by the escaping of string values, which makes four in
    // the file and eight in this literal.
    EXPECT_EQ(ReadFileBytes(entry), "[Desktop Entry]\n"
                                    "Type=Application\n"
                                    "Name=lantanad\n"
                                    "Exec=\"" + home.Root + "/back\\\\\\\\slash/lantanad\"\n"
                                    "Terminal=false\n");
}

TEST(Autostart, ExecQuotingCoversFieldCodesAndControlCharacters)
{
    // A single % would begin a field code such as %f, so a literal one is written twice.
    EXPECT_EQ(DesktopExecValue("/opt/100%/lantanad"), "\"/opt/100%%/lantanad\"");
    // A raw line end would cut the value short, as an entry has one key to a line; tab and line
    // end are written as \t and \n.
    EXPECT_EQ(DesktopExecValue("/opt/a\tb\nc/lantanad"), "\"/opt/a\\tb\\nc/lantanad\"");
}

TEST(Autostart, RemovingIsNeverAnError)
{
    TScratchHome home;
    EXPECT_NO_THROW(RemoveAutostartEntry("lantanad")); // no folder yet
    SetAutostartEntry("lantanad", "/usr/bin/lantanad");
    SetAutostartEntry("other", "/usr/bin/other");
    RemoveAutostartEntry("lantanad");
    EXPECT_FALSE(std::filesystem::exists(home.Config + "/autostart/lantanad.desktop"));
    EXPECT_TRUE(std::filesystem::exists(home.Config + "/autostart/other.desktop"));
    EXPECT_NO_THROW(RemoveAutostartEntry("lantanad")); // already gone
    // A folder that is not empty, under the entry's name, cannot be removed like a file, which
    // forces the failure.
    std::filesystem::create_directories(home.Config + "/autostart/lantanad.desktop/x");
    EXPECT_NO_THROW(RemoveAutostartEntry("lantanad")); // cannot be removed
}

TEST(Autostart, AnEntryThatCannotBeWrittenIsReportedWithItsValueName)
{
    TScratchHome home;
    const auto blockers = {home.Config + "/autostart/lantanad.desktop", home.Config + "/autostart"};
    for (const std::string& blocker : blockers) {
        // Clears what the pass before left. Its autostart folder would otherwise stand where the
        // second pass puts a plain file.
        std::filesystem::remove_all(home.Config);
        if (blocker.ends_with(".desktop"))
            std::filesystem::create_directories(blocker); // a folder where the entry goes
        else
            WriteFileBytes(blocker, "a file where the folder goes");
        try {
            SetAutostartEntry("lantanad", "/usr/bin/lantanad");
            ADD_FAILURE() << "no exception for " << blocker;
        } catch (const ERegistryException& E) {
            // The message carries the name of the value, not the path or the system's reason, and
            // is the same for both obstacles.
            EXPECT_EQ(E.Message, "Failed to set data for 'lantanad'");
            EXPECT_EQ(E.ClassName(), "ERegistryException");
        }
    }
}

} // namespace
