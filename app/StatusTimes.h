#pragma once
// The times in the roads' status lines, local, in the window's language.

#include <ctime>
#include <string>

// "14:05".
std::string ClockText(std::time_t When);
// "31 Mar" / "3月31日", with the year when it is not this one.
std::string DayText(std::time_t When);
