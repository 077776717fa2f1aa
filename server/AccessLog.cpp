/*
 * Formats an answered request as one text line and hands it to a buffered append file while one is
 * open. Naming a file turns logging on and an empty name turns it off; without a file, Add and
 * Flush do nothing. The file is paired with a SIGHUP listener that reopens it, and the two are
 * made and dropped together.
 */
#include "server/AccessLog.h"

#include <csignal>
#include <cstdio>

namespace {

// Quotes and backslashes are escaped as the format's readers expect; bytes
// outside printable ASCII are written as \xHH.
std::string QuotedField(const std::string& Value)
{
    if (Value.empty())
        return "\"-\"";
    std::string text = "\"";
    for (unsigned char c : Value) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Room for backslash, x, two digits and the closing zero: byte 27 becomes \x1b.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + "\"";
}

// "[10/Oct/2000:13:55:36 -0700]" in local time, English month names
// whatever the locale.
std::string LogTime(std::time_t Time)
{
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::tm local {};
    localtime_r(&Time, &local);
    // Seconds east of UTC become minutes: -25200 gives -420, written as -0700.
    int offset = static_cast<int>(local.tm_gmtoff / 60);
    char sign = offset < 0 ? '-' : '+';
    // The remainder keeps the hours to two digits.
    offset = (offset < 0 ? -offset : offset) % (100 * 60);
    char text[64];
    // Three letters are taken from the month's place: October, tm_mon 9, starts at 27.
    std::snprintf(text, sizeof text, "[%02d/%.3s/%04d:%02d:%02d:%02d %c%02d%02d]", local.tm_mday,
                  months + 3 * local.tm_mon, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign,
                  offset / 60, offset % 60);
    return text;
}

} // namespace

std::string CombinedLogLine(const TAccessLogEntry& Entry)
{
    return (Entry.Client.empty() ? "-" : Entry.Client) + " - - " + LogTime(Entry.Time) + " " +
           QuotedField(Entry.RequestLine) + " " + std::to_string(Entry.Status) + " " +
           (Entry.BodyBytes > 0 ? std::to_string(Entry.BodyBytes) : "-") + " " + QuotedField(Entry.Referer) + " " +
           QuotedField(Entry.UserAgent) + "\n";
}

const std::string& TAccessLog::FileName() const
{
    static const std::string none;
    return FFile ? FFile->FileName() : none;
}

void TAccessLog::SetFileName(const std::string& FileName)
{
    if (FileName == this->FileName())
        return;
    // The listener goes first, since its handler uses FFile. If opening the new file then throws,
    // both are empty and Active is false.
    FHangup.reset();
    FFile.reset();
    if (FileName.empty())
        return;
    FFile = std::make_unique<TBufferedAppendFile>(FileName);
    // A rotated log: what waits goes to the moved file, the rest to a new one.
    FHangup = std::make_unique<TSignalListener>(SIGHUP, [this] { FFile->Reopen(); });
}

void TAccessLog::Add(const TAccessLogEntry& Entry)
{
    if (FFile)
        FFile->Append(CombinedLogLine(Entry));
}

void TAccessLog::Flush()
{
    if (FFile)
        FFile->Flush();
}
