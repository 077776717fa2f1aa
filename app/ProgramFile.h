#pragma once
// The program's own executable is no page of the site, even when the site
// folder is the program's folder.

#include <string>

// Whether Document is the file ExeName names (the same file, however it is
// reached); only a document of the executable's file name is looked at.
bool IsProgramFile(const std::string& Document, const std::string& ExeName);
