#pragma once
// The headless run writes every log line to stdout. Log lines carry
// visitors' bytes, so control bytes are shown escaped and cannot drive the
// owner's terminal.

#include <string>

// CR LF, LF and a lone CR each end a line (written as LF); every other byte
// from 0x00 to 0x1F and 0x7F is written as \xHH.
std::string EscapeForTerminal(const std::string& Line);

// A visitor's bytes inside a log line never end it: CR and LF are shown as
// \x0d and \x0a, in the window and on stdout alike.
std::string VisitorText(const std::string& Text);

// Writes the escaped line and a line end to stdout; it is flushed at once,
// or at the end of the loop's pass that wrote it.
void EchoLogLine(const std::string& Line);
