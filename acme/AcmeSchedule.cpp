/*
 * Works out when to retry or renew an order, reads the times an authority sends, and prepares host
 * names. Input that cannot be read gives a marker instead of an exception: -1, 0, an empty text or
 * false. RenewalTime and RenewalInfoName build on the fields ReadCertificateInfo fills in.
 * SplitHostList tidies names without judging them; IsCertifiableName does the judging.
 */
#include "acme/AcmeSchedule.h"

#include "platform/net/AsciiText.h"
#include "platform/sys/RetryDelay.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

int AcmeRetryDelay(int Attempt)
{
    static const int Minutes[] = {1, 5, 15, 30, 60};
    const int count = static_cast<int>(std::size(Minutes));
    // Attempt 0 gives 60 and 4 gives 3600; from 5 on it is 21600. Attempt must not be negative, as
    // it indexes the table.
    return RetryDelaySeconds(Attempt < count ? Minutes[Attempt] * 60 : 6 * 3600);
}

std::time_t RenewalTime(const TCertificateInfo& Certificate)
{
    // A certificate of 90 days is due on day 60. An end before the start counts as no lifetime,
    // and the result is then NotAfter.
    std::time_t lifetime = std::max<std::time_t>(0, Certificate.NotAfter - Certificate.NotBefore);
    return Certificate.NotAfter - lifetime / 3;
}

long RetryAfterSeconds(const std::string& Value, std::time_t Now)
{
    std::string text = Trim(Value);
    if (text.empty())
        return -1;
    // Nine digits fit a long on each platform, so stol cannot throw; longer numbers count as
    // unreadable.
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return text.size() > 9 ? -1 : std::stol(text);
    std::time_t when = curl_getdate(text.c_str(), nullptr);
    if (when < 0)
        return -1;
    // A date already past gives 0, no wait, which differs from the -1 for no usable value.
    return std::max<long>(0, static_cast<long>(when - Now));
}

std::string DelayText(long Seconds)
{
    // A unit is used for exact multiples: 7200 is "2 h", 5400 is "90 min" and 90 is "90 s".
    if (Seconds >= 3600 && Seconds % 3600 == 0)
        return std::to_string(Seconds / 3600) + " h";
    if (Seconds >= 60 && Seconds % 60 == 0)
        return std::to_string(Seconds / 60) + " min";
    return std::to_string(Seconds) + " s";
}

std::string DateText(std::time_t Time)
{
    std::tm parts {};
    gmtime_r(&Time, &parts);
    char text[32];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return std::string(text, length);
}

std::time_t ParseRfc3339(const std::string& Text)
{
    std::tm parts {};
    const char* rest = strptime(Text.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    if (!rest)
        return 0;
    // Steps over the point and its digits; the fraction is dropped.
    if (*rest == '.')
        while (std::isdigit(static_cast<unsigned char>(*++rest))) {
        }
    long offset = 0;
    if (*rest == '+' || *rest == '-') {
        int hours = 0;
        int minutes = 0;
        if (std::sscanf(rest + 1, "%2d:%2d", &hours, &minutes) != 2)
            return 0;
        offset = (*rest == '+' ? 1 : -1) * (hours * 3600L + minutes * 60L);
    } else if (*rest != 'Z' && *rest != 'z') {
        return 0;
    }
    // Local time minus offset is UTC: 12:00:00+02:00 becomes 10:00:00.
    return timegm(&parts) - offset;
}

std::string RenewalInfoName(const TCertificateInfo& Certificate)
{
    if (Certificate.AuthorityKeyId.empty() || Certificate.SerialBytes.empty())
        return {};
    return Base64Url(Certificate.AuthorityKeyId) + "." + Base64Url(Certificate.SerialBytes);
}

std::vector<std::string> SplitHostList(const std::string& Hosts)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    // An empty piece, as after a trailing comma, is dropped below; the last step sets start past
    // the size and ends the loop.
    while (start <= Hosts.size()) {
        std::size_t comma = Hosts.find(',', start);
        if (comma == std::string::npos)
            comma = Hosts.size();
        std::string name = LowerCase(Trim(Hosts.substr(start, comma - start)));
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        start = comma + 1;
    }
    return names;
}

bool IsCertifiableName(const std::string& Host)
{
    if (Host.empty() || Host.size() > 253)
        return false;
    std::size_t label = 0;
    for (std::size_t i = 0; i <= Host.size(); ++i) {
        // The end of the text closes a label just as a dot does. Testing for an empty label first
        // keeps Host[i - 1] from being read at i = 0, and refuses "a..b" and a trailing dot.
        if (i == Host.size() || Host[i] == '.') {
            if (label == 0 || label > 63 || Host[i - 1] == '-' || Host[i - label] == '-')
                return false;
            label = 0;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(Host[i]);
        if (!std::isalnum(c) && c != '-')
            return false;
        ++label;
    }
    return true;
}
