#pragma once
// What the owner can do about a port that cannot be opened.

#include <string>

// Names Port and, for the common causes, the ways out; ExeName is the
// executable that a capability would be given to.
std::string PortAdvice(const std::string& Port, int ErrorCode, const std::string& ExeName);
