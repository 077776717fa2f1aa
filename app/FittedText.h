#pragma once
// A line cut to fit its place, with "…" where it was cut.

#include <string>

// At most Units, a character beyond ASCII counting two; never inside one.
std::string FittedText(const std::string& Text, std::size_t Units);
