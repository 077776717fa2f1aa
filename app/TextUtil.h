#pragma once
// Small text helpers of the controller.

#include <string>

// Characters 0 to 32 removed at both ends.
std::string Trim(const std::string& Text);
// Equal ignoring the case of ASCII letters.
bool SameText(const std::string& A, const std::string& B);
