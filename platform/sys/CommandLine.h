#pragma once
// The program's command line: what to do, and the settings it overrides
// for this run.

#include <string>

struct TCommandLine {
    enum TAction { Run, ShowHelp, ShowVersion, Refuse };
    TAction Action = Run;
    // Empty where the option is not given.
    std::string Port;
    // An absolute folder with its trailing '/'.
    std::string Root;
    // An absolute file path.
    std::string Config;
    bool Headless = false;
    // The first address a phone can reach is printed as a QR code.
    bool Qr = false;
    // Why the command line was refused.
    std::string Error;
    // The usage and the options, one per line.
    std::string Help;
};

TCommandLine ParseCommandLine(int Argc, const char* const* Argv);
