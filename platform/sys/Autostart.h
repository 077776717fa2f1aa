#pragma once
// The start-with-the-session entry: a desktop entry in
// $XDG_CONFIG_HOME/autostart, named after the value name, that runs the
// executable with the given arguments (none for the program's own entry).

#include "platform/loop/Exception.h"

#include <string>
#include <vector>

LANTANA_EXCEPTION(ERegistryException, Exception);

// $XDG_CONFIG_HOME/autostart/<ValueName>.desktop
std::string AutostartEntryPath(const std::string& ValueName);

// Writes the entry that starts ExePath with Arguments. Throws
// ERegistryException "Failed to set data for '<ValueName>'" when it cannot
// be written.
void SetAutostartEntry(const std::string& ValueName, const std::string& ExePath,
                       const std::vector<std::string>& Arguments = {});

// Removes the entry; a missing entry, or one that cannot be removed, is no error.
void RemoveAutostartEntry(const std::string& ValueName);

// ExePath as the one argument of an Exec key, quoted and escaped.
std::string DesktopExecValue(const std::string& ExePath);
// The Exec key's value for ExePath followed by Arguments, each quoted.
std::string DesktopExecValue(const std::string& ExePath, const std::vector<std::string>& Arguments);
