/*
 * Checks how settings files are read and written, through the profile function and through
 * TIniFile, and how their name and folder are found. Tests that touch files build a TScratchHome
 * first, because a bare name such as "settings.ini" resolves against the config folder taken from
 * the environment. What was written is compared as raw file bytes where layout matters, so line
 * ends, blanks and untouched lines count as much as the values.
 */
#include "platform/sys/IniFile.h"
#include "platform/sys/SettingsFileName.h"

#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

namespace {

// The order of the lines matters: the second DocDir must come after the first, and the repeated
// section last, to show that the earlier one wins. Line ends are mixed, and "[ DATA ]" must still
// answer to "Data".
const std::string SampleFile =
    "; written by hand\n"
    "top=outside any section\n"
    "[Other]\n"
    "DocDir=other section\n"
    "[ DATA ]\r\n"
    "  docdir = /srv/site/  \r\n"
    "Port=\"8080\"\n"
    "name='bob'\n"
    "quote=\"half\n"
    "empty=\n"
    ";pass=commented out\n"
    "DocDir=second occurrence\n"
    "no equals sign\n"
    "[Data]\n"
    "late=in a repeated section\n";

struct TReadCase {
    const char* Section;
    const char* Key;
    const char* Expected;
};

TEST(IniFile, ReadsKeysAsTheProfileFunctionsDo)
{
    TScratchHome home;
    WriteFileBytes(home.Config + "/settings.ini", SampleFile);
    const TReadCase cases[] = {
        {"Data", "DocDir", "/srv/site/"},      // names ignore case, blanks trimmed, first key wins
        {"data", "PORT", "8080"},              // enclosing quotes dropped
        {"Data", "name", "bob"},
        {"Data", "quote", "\"half"},           // an unmatched quote stays
        {"Data", "empty", ""},                 // present but empty is not the default
        {"Data", "pass", "default"},           // comment lines hold no keys
        {"Data", "no equals sign", "default"},
        {"Data", "top", "default"},            // lines before any section belong to none
        {"Data", "late", "default"},           // only the first section of a name counts
        {"other", "docdir", "other section"},
        {"Missing", "DocDir", "default"},
    };
    for (const TReadCase& c : cases)
        EXPECT_EQ(GetPrivateProfileString(c.Section, c.Key, "default", "settings.ini"), c.Expected)
            << c.Section << "/" << c.Key;
    // A file that does not exist reads like one without the key: the default comes back and
    // nothing is thrown.
    EXPECT_EQ(GetPrivateProfileString("Data", "DocDir", "default", "absent.ini"), "default");
}

TEST(IniFile, ReadsAtMost2047CharactersOfAValue)
{
    TScratchHome home;
    TIniFile ini("settings.ini");
    std::string value(3000, 'v');
    // Index 2046 is the 2047th character, so finding this mark at the end shows that the value was
    // cut exactly there and kept from its start.
    value[2046] = 'x';
    ini.WriteString("Data", "long", value);
    std::string read = ini.ReadString("Data", "long", "");
    EXPECT_EQ(read.size(), 2047u);
    EXPECT_EQ(read.back(), 'x');
    // The limit applies to reading; the file itself holds all 3000 characters.
    EXPECT_NE(ReadFileBytes(home.Config + "/settings.ini").find(value), std::string::npos);
    EXPECT_EQ(ini.ReadString("Data", "absent", std::string(2047, 'd')).size(), 2047u);
}

TEST(IniFile, WritingAKeyKeepsEveryOtherLine)
{
    TScratchHome home;
    std::string path = home.Config + "/settings.ini";
    WriteFileBytes(path,
                   "; comment\r\n"
                   "[Data]\r\n"
                   "docdir = /old/\r\n"
                   "Port=80\r\n"
                   "\r\n"
                   "[Other]\r\n"
                   "Port=1\r\n"
                   "[Last]\r\n"
                   "x=1");
    TIniFile ini("settings.ini");
    // The whole line is written anew, so "docdir = /old/" also loses the blanks around its equals
    // sign.
    ini.WriteString("DATA", "DocDir", "/new/");  // replaced in place, stored key name kept
    ini.WriteInteger("Data", "automin", 1);      // added at the end of its section
    ini.WriteString("Last", "y", "2");           // the last line had no line end
    ini.WriteString("Fresh", "name", "bob");     // a new section goes at the end
    // Added lines take the CR LF of the file they join. The new automin line stands before the
    // blank line that closes its section, not after it.
    EXPECT_EQ(ReadFileBytes(path),
              "; comment\r\n"
              "[Data]\r\n"
              "docdir=/new/\r\n"
              "Port=80\r\n"
              "automin=1\r\n"
              "\r\n"
              "[Other]\r\n"
              "Port=1\r\n"
              "[Last]\r\n"
              "x=1\r\n"
              "y=2\r\n"
              "[Fresh]\r\n"
              "name=bob\r\n");
}

TEST(IniFile, ANewFileIsMadeInTheConfigFolderForTheUserAlone)
{
    TScratchHome home;
    // None of these folders exists yet, so the write has to make the whole chain before it can
    // make the file.
    home.Keep("XDG_CONFIG_HOME", home.Root + "/not/yet/there/");
    TIniFile ini("lantaini");
    ini.WriteString("Data", "Port", "8080");
    std::string path = home.Root + "/not/yet/there/lantaini";
    // With no earlier line end to follow, a new file gets plain LF.
    EXPECT_EQ(ReadFileBytes(path), "[Data]\nPort=8080\n");
    EXPECT_EQ(FileMode(path), 0600u);
    EXPECT_EQ(ini.ReadString("data", "port", ""), "8080");
    // An absolute name is used as it is and never joined to the config folder.
    EXPECT_EQ(ProfileFilePath("/etc/absolute.ini"), "/etc/absolute.ini");
}

TEST(IniFile, TheConfigFolderFallsBackToDotConfigInHome)
{
    TScratchHome home;
    home.Keep("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(WindowsDirectory(), home.Root + "/home/.config");
    home.Keep("XDG_CONFIG_HOME", "relative/config"); // not absolute: ignored
    EXPECT_EQ(WindowsDirectory(), home.Root + "/home/.config");
    home.Keep("XDG_CONFIG_HOME", home.Config);
    EXPECT_EQ(WindowsDirectory(), home.Config);
}

TEST(IniFile, AFileThatCannotBeWrittenNamesItsFullPath)
{
    TScratchHome home;
    // A folder in the file's place makes the write fail even for root, whom permission bits would
    // not stop.
    std::filesystem::create_directories(home.Config + "/lantaini");
    TIniFile ini("lantaini");
    try {
        ini.WriteString("Data", "Port", "80");
        FAIL() << "no exception";
    } catch (const EIniFileException& E) {
        EXPECT_EQ(E.Message, "Unable to write to " + home.Config + "/lantaini");
    }
    EXPECT_EQ(ini.ReadString("Data", "Port", "default"), "default");
    // The one entry is the folder made above; a second would be a leftover of the failed write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Config), {}), 1); // no temporary left
}

TEST(IniFile, ReadsIntegersInDecimalOrHexadecimal)
{
    TScratchHome home;
    struct TCase {
        const char* Stored;
        int Expected;
    };
    // The whole text, apart from blanks around it, must be a number that fits an int, or the
    // default 99 comes back: "5x" has a rest, "0x" and "-" have no digits, and 2147483648 is one
    // too large. The lowest int is spelled as a subtraction because 2147483648 is no int literal.
    const TCase cases[] = {
        {"1", 1}, {"0", 0}, {"0x1", 1}, {"0X1a", 26}, {"-12", -12}, {"+7", 7}, {" 5 ", 5},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"yes", 99}, {"", 99}, {"5x", 99}, {"0x", 99}, {"-", 99}, {"2147483648", 99}, {"1.0", 99},
    };
    TIniFile ini("settings.ini");
    for (const TCase& c : cases) {
        ini.WriteString("Data", "DisplayHeader", c.Stored);
        EXPECT_EQ(ini.ReadInteger("Data", "DisplayHeader", 99), c.Expected) << '"' << c.Stored << '"';
    }
    EXPECT_EQ(ini.ReadInteger("Data", "absent", 99), 99);
}

TEST(SettingsFileName, ReplacesTheLastThreeCharactersOfTheLowerCasedName)
{
    // Three characters go and "ini" is put on, without regard to a dot: "lantanad" loses "nad" and
    // becomes "lantaini", while "lantanad.exe" loses "exe" and keeps its dot. A name shorter than
    // three, such as "ab", is replaced altogether.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/local/bin/lantanad", "lantaini"},
        {"C:/Program Files/LANTANAD.EXE", "lantanad.ini"},
        {"MyServer.EXE", "myserver.ini"},
        {"/srv/serve", "seini"},
        {"/opt/ab", "ini"},
        {"/opt/Ünï.EXE", "Ünï.ini"}, // only ASCII letters change case
    };
    for (const auto& [exe, expected] : cases)
        EXPECT_EQ(SettingsFileNameOf(exe), expected) << exe;

    TScratchHome home;
    EXPECT_EQ(ProfileFilePath(SettingsFileNameOf("/anywhere/lantanad")), home.Config + "/lantaini");
}

} // namespace
