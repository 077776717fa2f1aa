#pragma once
// The answer to a submission whose record could not be stored: the visitor
// learns that the order was not taken, in the shape of the other refusals.

#include <string>

std::string NotStoredAnswer(const std::string& Version);
