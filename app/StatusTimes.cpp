#include "app/StatusTimes.h"

#include "platform/sys/Language.h"

#include <cstdio>

namespace {

std::tm LocalTime(std::time_t When)
{
    std::tm local{};
    localtime_r(&When, &local);
    return local;
}

} // namespace

std::string ClockText(std::time_t When)
{
    std::tm t = LocalTime(When);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", t.tm_hour % 100, t.tm_min % 100);
    return text;
}

// Whatever the process's locale.
std::string DayText(std::time_t When)
{
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t = LocalTime(When);
    std::string day = std::to_string(t.tm_mday);
    std::string year = std::to_string(t.tm_year + 1900);
    std::tm now = LocalTime(std::time(nullptr));
    bool thisYear = t.tm_year == now.tm_year || (t.tm_year == now.tm_year + 1 && t.tm_mon < now.tm_mon);
    return thisYear ? Say("{} {}", "{}月{}日", {ChineseTexts() ? std::to_string(t.tm_mon + 1) : day,
                                                 ChineseTexts() ? day : Months[t.tm_mon]})
                    : Say("{} {} {}", "{}年{}月{}日", {ChineseTexts() ? year : day,
                                                     ChineseTexts() ? std::to_string(t.tm_mon + 1) : Months[t.tm_mon],
                                                     ChineseTexts() ? day : year});
}
