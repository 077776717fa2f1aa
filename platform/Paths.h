#pragma once
// Splitting file paths ('/' separates folders).

#include <string>

// What follows the last '/' of Path (all of it when it has none).
std::string ExtractFileName(const std::string& Path);

// $HOME, or the user's home folder from the user database.
std::string HomeDirectory();

// The program's data folder: $XDG_DATA_HOME/lantana (default
// ~/.local/share/lantana), not created here.
std::string DataDirectory();

// The folder part of Path, without its trailing '/' ("/" for the root,
// "." when Path names no folder).
std::string DirectoryOf(const std::string& Path);
