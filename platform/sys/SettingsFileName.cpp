/*
 * Derives a settings file's name from an executable's.
 */
#include "platform/sys/SettingsFileName.h"

#include "platform/sys/Paths.h"

std::string SettingsFileNameOf(const std::string& ExeName)
{
    std::string name = ExtractFileName(ExeName);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // The dot of ".exe" stays; three characters or fewer leave just "ini".
    name.resize(name.size() > 3 ? name.size() - 3 : 0);
    return name + "ini";
}
