// The Date header: English names whatever the locale, and the zone offset.
#include "mail/SmtpProt.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char* const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool LocalTime(std::time_t Time, std::tm& Local)
{
    tzset(); // follow a change of the machine's zone
    return localtime_r(&Time, &Local) != nullptr;
}

} // namespace

std::string TimeZoneOffsetText(std::time_t Time)
{
    std::tm local{};
    if (!LocalTime(Time, local))
        return "-0000";
    int bias = static_cast<int>(-local.tm_gmtoff / 60); // minutes: UTC = local time + bias
    int magnitude = std::abs(bias) % (100 * 60);
    char text[32];
    std::snprintf(text, sizeof text, "-%.2d%.2d", magnitude / 60, magnitude % 60);
    if (bias < 0)
        text[0] = '+';
    return text;
}

std::string Rfc822DateTime(std::time_t Time)
{
    std::tm local{};
    if (!LocalTime(Time, local))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d", DayNames[local.tm_wday], local.tm_mday,
        MonthNames[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(text) + " " + TimeZoneOffsetText(Time);
}
