#pragma once
// The settings file is named after the executable, so every copy that runs
// under one executable name shares one file.

#include <string>

// The file name of ExeName without its folder, ASCII letters lower-cased,
// its last three characters replaced by "ini" (lantanad.exe -> lantanad.ini,
// lantanad -> lantaini). A bare name: the profile functions place it.
std::string SettingsFileNameOf(const std::string& ExeName);
