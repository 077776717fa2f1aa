#pragma once
// The built-in page "/time.htm": the server's local date and time.

#include <ctime>
#include <string>

// The local date in the short form and the time in the long form of the
// user's locale; the date alone at exactly midnight.
std::string LocalDateTimeText(std::time_t Time);

// The whole answer, head and body.
std::string BuildTimePage(const std::string& Version, const std::string& DateTimeText);
