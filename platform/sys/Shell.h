#pragma once
// The shell's "open" of a web address: the desktop's browser when there is
// a window, the address on stdout when headless. The result is not
// reported: when nothing can open it, nothing happens.

#include <functional>
#include <string>

using TShellOpener = std::function<void(const std::string& Address)>;

void ShellOpen(const std::string& Address);

// Replaces what opens addresses and returns the one it replaces; an empty
// opener brings back the default.
TShellOpener SetShellOpener(TShellOpener Opener);
