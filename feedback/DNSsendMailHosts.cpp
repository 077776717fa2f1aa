#include "feedback/DNSsend.h"

#include <algorithm>

namespace {

char AsciiLower(char C)
{
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

bool CaseBlindLess(const std::string& Left, const std::string& Right)
{
    return std::lexicographical_compare(Left.begin(), Left.end(), Right.begin(), Right.end(),
        [](char A, char B) {
            return static_cast<unsigned char>(AsciiLower(A)) < static_cast<unsigned char>(AsciiLower(B));
        });
}

// Five-digit preferences sort as text in the order of their values.
constexpr std::size_t PreferenceDigits = 5;

} // namespace

bool LookupMailHosts(const std::string& DnsServer, const std::string& Domain, std::vector<std::string>& Hosts)
{
    Hosts.clear();
    TDNSSend dns;
    dns.DnsServer = DnsServer;
    std::vector<std::string> lines;
    if (!dns.Query(Domain, DnsCodec::TypeMX, lines))
        return false;
    Hosts = MailHostsBestFirst(std::move(lines));
    return true;
}

std::vector<std::string> MailHostsBestFirst(std::vector<std::string> Lines)
{
    for (std::string& line : Lines) {
        const std::size_t comma = line.find(',');
        if (comma != std::string::npos && comma < PreferenceDigits)
            line.insert(0, PreferenceDigits - comma, '0');
    }
    std::stable_sort(Lines.begin(), Lines.end(), CaseBlindLess);
    std::vector<std::string> hosts;
    for (const std::string& line : Lines)
        hosts.push_back(line.substr(line.find(',') + 1));
    return hosts;
}
