#pragma once
// Splitting file paths ('/' separates folders).

#include <string>

// What follows the last '/' of Path (all of it when it has none).
std::string ExtractFileName(const std::string& Path);

// The folder part of Path, without its trailing '/' ("/" for the root,
// "." when Path names no folder).
std::string DirectoryOf(const std::string& Path);
