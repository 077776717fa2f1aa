#pragma once
// Private-profile settings files: sections of key=value lines, with the
// lookup rules of the Windows profile functions (section and key names
// compared ignoring ASCII case, the first match wins, values trimmed of
// blanks and of one pair of enclosing quotes, at most 2047 characters read
// back). Writing a key rewrites only its own line; every other line stays.

#include "platform/loop/Exception.h"

#include <string>

LANTANA_EXCEPTION(EIniFileException, Exception);

// The longest value a read returns; longer values are cut.
constexpr std::size_t MaxProfileValueLength = 2047;

// Where bare settings file names live: $XDG_CONFIG_HOME, or ~/.config.
std::string WindowsDirectory();

// The full path a settings file name stands for: a name that is not an
// absolute path is taken inside WindowsDirectory().
std::string ProfileFilePath(const std::string& FileName);

// The value of Key in Section, or Default when the file, the section or the
// key is missing.
std::string GetPrivateProfileString(const std::string& Section, const std::string& Key,
                                    const std::string& Default, const std::string& FileName);

// Sets Key in Section to Value, adding the section or the key when missing.
// Throws EIniFileException "Unable to write to " + full path on failure.
void WritePrivateProfileString(const std::string& Section, const std::string& Key,
                               const std::string& Value, const std::string& FileName);

// One settings file, read and written a key at a time.
class TIniFile {
public:
    explicit TIniFile(std::string AFileName) : FFileName(std::move(AFileName)) {}

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const;
    // Decimal, or hexadecimal after "0x"/"0X"; anything else reads as Default.
    int ReadInteger(const std::string& Section, const std::string& Key, int Default) const;
    void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
    void WriteInteger(const std::string& Section, const std::string& Key, int Value);

private:
    std::string FFileName;
};
