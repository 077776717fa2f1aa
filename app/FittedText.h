#pragma once
// A line cut to fit its place, with "…" where it was cut.

#include <string>

class TLabel;

// At most Units, a character beyond ASCII counting two; never inside one.
std::string FittedText(const std::string& Text, std::size_t Units);
// The label shows Text fitted to Units, and all of it as its tip.
void ShowFitted(TLabel* Label, const std::string& Text, std::size_t Units);
