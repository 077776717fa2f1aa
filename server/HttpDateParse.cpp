// Reading the three date forms a client may send.
#include "server/HttpText.h"

#include <cstring>
#include <ctime>

namespace {

// Reads the date text from left to right; every step fails once one has.
class TDateReader {
public:
    explicit TDateReader(const std::string& Text) : FText(Text) {}

    bool Ok() const { return FOk; }
    bool AtEnd() const { return FPosition == FText.size(); }

    void Literal(const char* Expected)
    {
        std::size_t length = std::strlen(Expected);
        if (FOk && FText.compare(FPosition, length, Expected) == 0)
            FPosition += length;
        else
            FOk = false;
    }

    // Exactly Digits decimal digits.
    int Number(int Digits)
    {
        int value = 0;
        for (int i = 0; i < Digits; ++i) {
            if (!FOk || FPosition >= FText.size() || FText[FPosition] < '0' || FText[FPosition] > '9') {
                FOk = false;
                return 0;
            }
            value = value * 10 + (FText[FPosition++] - '0');
        }
        return value;
    }

    // The index of the name of Count entries of Width letters that stands here.
    int Name(const char* Names, int Count, int Width)
    {
        for (int i = 0; FOk && i < Count; ++i) {
            if (FText.compare(FPosition, static_cast<std::size_t>(Width), Names + i * Width, Width) == 0) {
                FPosition += static_cast<std::size_t>(Width);
                return i;
            }
        }
        FOk = false;
        return 0;
    }

    // A day name written in full ("Sunday"), as the obsolete form has it.
    void LongDayName()
    {
        static const char* const days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
        for (const char* day : days) {
            if (FOk && FText.compare(FPosition, std::strlen(day), day) == 0) {
                FPosition += std::strlen(day);
                return;
            }
        }
        FOk = false;
    }

    // "HH:MM:SS".
    void Clock(std::tm& Parts)
    {
        Parts.tm_hour = Number(2);
        Literal(":");
        Parts.tm_min = Number(2);
        Literal(":");
        Parts.tm_sec = Number(2);
    }

    // One space, or two before a single digit, then the day of the month.
    int PaddedDay()
    {
        Literal(" ");
        if (FOk && FPosition < FText.size() && FText[FPosition] == ' ') {
            ++FPosition;
            return Number(1);
        }
        return Number(2);
    }

private:
    const std::string& FText;
    std::size_t FPosition = 0;
    bool FOk = true;
};

const char DayNames[] = "MonTueWedThuFriSatSun";
const char MonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// A two-digit year that would lie more than 50 years ahead is of the past century.
int FullYear(int TwoDigits)
{
    std::time_t now = std::time(nullptr);
    std::tm today {};
    gmtime_r(&now, &today);
    int thisYear = today.tm_year + 1900;
    int year = thisYear - thisYear % 100 + TwoDigits;
    return year > thisYear + 50 ? year - 100 : year;
}

bool Finish(TDateReader& Reader, std::tm& Parts, TDateTime& Time)
{
    if (!Reader.Ok() || !Reader.AtEnd() || Parts.tm_mday < 1 || Parts.tm_mday > 31 || Parts.tm_hour > 23 ||
        Parts.tm_min > 59 || Parts.tm_sec > 60 || Parts.tm_year < 0)
        return false;
    // A day the month does not have ("31 Feb") is no date.
    std::tm normal = Parts;
    Time = timegm(&normal);
    return normal.tm_mday == Parts.tm_mday && normal.tm_mon == Parts.tm_mon;
}

} // namespace

bool ParseHttpDate(const std::string& Text, TDateTime& Time)
{
    std::tm parts {};
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    if (Text.size() > 3 && Text[3] == ',') {
        TDateReader reader(Text);
        reader.Name(DayNames, 7, 3);
        reader.Literal(", ");
        parts.tm_mday = reader.Number(2);
        reader.Literal(" ");
        parts.tm_mon = reader.Name(MonthNames, 12, 3);
        reader.Literal(" ");
        parts.tm_year = reader.Number(4) - 1900;
        reader.Literal(" ");
        reader.Clock(parts);
        reader.Literal(" GMT");
        return Finish(reader, parts, Time);
    }
    // "Sun Nov  6 08:49:37 1994"
    if (Text.size() > 3 && Text[3] == ' ') {
        TDateReader reader(Text);
        reader.Name(DayNames, 7, 3);
        reader.Literal(" ");
        parts.tm_mon = reader.Name(MonthNames, 12, 3);
        parts.tm_mday = reader.PaddedDay();
        reader.Literal(" ");
        reader.Clock(parts);
        reader.Literal(" ");
        parts.tm_year = reader.Number(4) - 1900;
        return Finish(reader, parts, Time);
    }
    // "Sunday, 06-Nov-94 08:49:37 GMT"
    TDateReader reader(Text);
    reader.LongDayName();
    reader.Literal(", ");
    parts.tm_mday = reader.Number(2);
    reader.Literal("-");
    parts.tm_mon = reader.Name(MonthNames, 12, 3);
    reader.Literal("-");
    parts.tm_year = FullYear(reader.Number(2)) - 1900;
    reader.Literal(" ");
    reader.Clock(parts);
    reader.Literal(" GMT");
    return Finish(reader, parts, Time);
}
