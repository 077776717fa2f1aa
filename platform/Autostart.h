#pragma once
// The start-with-the-session entry: a desktop entry in
// $XDG_CONFIG_HOME/autostart, named after the value name, that runs the
// executable with no arguments.

#include "platform/Exception.h"

#include <string>

LANTANA_EXCEPTION(ERegistryException, Exception);

// $XDG_CONFIG_HOME/autostart/<ValueName>.desktop
std::string AutostartEntryPath(const std::string& ValueName);

// Writes the entry that starts ExePath. Throws ERegistryException
// "Failed to set data for '<ValueName>'" when it cannot be written.
void SetAutostartEntry(const std::string& ValueName, const std::string& ExePath);

// Removes the entry; a missing entry, or one that cannot be removed, is no error.
void RemoveAutostartEntry(const std::string& ValueName);

// ExePath as the one argument of an Exec key, quoted and escaped.
std::string DesktopExecValue(const std::string& ExePath);
