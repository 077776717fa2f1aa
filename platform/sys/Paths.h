#pragma once
// Splitting file paths ('/' separates folders), and the program's own folders.

#include <string>

// What follows the last '/' of Path (all of it when it has none).
std::string ExtractFileName(const std::string& Path);

// $HOME, or the user's home folder from the user database.
std::string HomeDirectory();

// The running executable's full path.
std::string ExecutablePath();

// The program's data folder: $XDG_DATA_HOME/lantana (default
// ~/.local/share/lantana), not created here.
std::string DataDirectory();

// The folder part of Path, without its trailing '/' ("/" for the root,
// "." when Path names no folder).
std::string DirectoryOf(const std::string& Path);

// Where the program keeps state that is not a setting:
// $XDG_STATE_HOME/lantana (default ~/.local/state/lantana), made with mode
// 0700 (its missing parents too) when it is not there.
std::string StateDirectory();
