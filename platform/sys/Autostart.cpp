#include "platform/sys/Autostart.h"

#include "platform/sys/FileReplace.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Paths.h"

#include <unistd.h>

std::string AutostartEntryPath(const std::string& ValueName)
{
    return WindowsDirectory() + "/autostart/" + ValueName + ".desktop";
}

std::string DesktopExecValue(const std::string& ExePath)
{
    // Two layers: the argument is quoted for the Exec line ('"', '`', '$'
    // and '\' take a backslash inside quotes, '%' is doubled so it is no
    // field code), then the line is a string value, where '\' doubles again
    // and control characters take their escapes.
    std::string quoted = "\"";
    for (char c : ExePath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';

    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value += c;
        }
    }
    return value;
}

std::string DesktopExecValue(const std::string& ExePath, const std::vector<std::string>& Arguments)
{
    std::string value = DesktopExecValue(ExePath);
    for (const std::string& argument : Arguments)
        value += " " + DesktopExecValue(argument);
    return value;
}

void SetAutostartEntry(const std::string& ValueName, const std::string& ExePath,
                       const std::vector<std::string>& Arguments)
{
    std::string path = AutostartEntryPath(ValueName);
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=" + ValueName + "\n"
                        "Exec=" + DesktopExecValue(ExePath, Arguments) + "\n"
                        "Terminal=false\n";
    if (!MakeDirectories(DirectoryOf(path)) || !ReplaceFileContent(path, entry, 0644))
        throw ERegistryException("Failed to set data for '" + ValueName + "'");
}

void RemoveAutostartEntry(const std::string& ValueName)
{
    ::unlink(AutostartEntryPath(ValueName).c_str());
}
