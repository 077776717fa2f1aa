// What the service's answers mean, and the addresses found in a text.
#include "tracking/NicUpdate.h"

#include "platform/sys/RetryDelay.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace {

// One answer code, what it leads to, and the text for the owner, which is empty for an acceptance.
struct TKnownCode {
    const char* Code;
    TNicOutcome Outcome;
    const char* Reason;
};

const std::array<TKnownCode, 10> KnownCodes = {{
    {"good", noAccepted, ""},
    {"nochg", noAccepted, ""},
    {"badauth", noRefused, "check the user name and password"},
    {"nohost", noRefused, "the account has no such host name"},
    {"notfqdn", noRefused, "the host name is not a full domain name"},
    {"!donator", noRefused, "the account may not use this service"},
    {"badagent", noRefused, "the service refuses this program"},
    {"abuse", noRefused, "the service has blocked the host name for abuse"},
    {"911", noRetry, "the service has a problem"},
    {"dnserr", noRetry, "the service's name servers have a problem"},
}};

// The match is exact, case included. The pointer leads into KnownCodes, which lasts as long as the
// program, so the caller may keep it.
const TKnownCode* FindCode(const std::string& Code)
{
    for (const TKnownCode& known : KnownCodes)
        if (Code == known.Code)
            return &known;
    return nullptr;
}

// The first word of each line of the body.
std::vector<std::string> FirstWords(const std::string& Body)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < Body.size()) {
        std::size_t end = Body.find('\n', start);
        if (end == std::string::npos)
            end = Body.size();
        std::size_t first = start;
        while (first < end && std::isspace(static_cast<unsigned char>(Body[first])))
            ++first;
        std::size_t last = first;
        while (last < end && !std::isspace(static_cast<unsigned char>(Body[last])))
            ++last;
        if (last > first)
            words.push_back(Body.substr(first, last - first));
        start = end + 1;
    }
    return words;
}

// A stranger's text as the log may show it: printable ASCII, cut short.
std::string Shown(const std::string& Text)
{
    std::string shown;
    for (char c : Text) {
        // Tested before a character is added, so a text of exactly 40 characters is shown whole
        // and the dots appear only when more follows.
        if (shown.size() == 40)
            return shown + "...";
        // Line breaks and bytes outside ASCII turn into blanks, which keeps the answer on one log
        // line.
        shown += c >= 0x20 && c < 0x7f ? c : ' ';
    }
    return shown;
}

// Hex digits count only for IPv6. Letters of ordinary words can therefore start a run there, and
// the parse in FirstAddress rejects it.
bool IsAddressCharacter(char c, bool IPv6)
{
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
           (IPv6 && (c == ':' || std::isxdigit(static_cast<unsigned char>(c))));
}

// The first run of address characters that parses as an address of Family.
std::string FirstAddress(const std::string& Text, int Family)
{
    const bool ipv6 = Family == AF_INET6;
    std::size_t i = 0;
    while (i < Text.size()) {
        if (!IsAddressCharacter(Text[i], ipv6)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < Text.size() && IsAddressCharacter(Text[end], ipv6))
            ++end;
        std::string candidate = Text.substr(i, end - i);
        while (!candidate.empty() && candidate.back() == '.') // the end of a sentence
            candidate.pop_back();
        // An IPv6 address may begin with two colons but not with one, so a single one is left over
        // from the label before it.
        if (candidate.size() > 1 && candidate[0] == ':' && candidate[1] != ':') // "IP:2001:db8::1"
            candidate.erase(0, 1);
        unsigned char bytes[16];
        if ((!ipv6 || candidate.find(':') != std::string::npos) &&
            inet_pton(Family, candidate.c_str(), bytes) == 1) {
            // Written back from the parsed bytes, so that different spellings of one address come
            // out as the same text; Found and NicUpdateDue compare addresses as text.
            char text[INET6_ADDRSTRLEN] = {};
            inet_ntop(Family, bytes, text, sizeof text);
            return text;
        }
        i = end;
    }
    return {};
}

} // namespace

// The codes in the body count before the HTTP status: a known refusal decides first, then a known
// service problem, then acceptance on every line. The status is looked at only when none of these
// applies. "good" on one line and "nohost" on the next is thus a refusal for the whole list.
TNicAnswer ClassifyNicAnswer(long Status, const std::string& Body)
{
    std::vector<std::string> words = FirstWords(Body);
    const TKnownCode* refusal = nullptr;
    const TKnownCode* trouble = nullptr;
    // An empty body is not an acceptance; one unknown word below is enough to rule it out too.
    bool allAccepted = !words.empty();
    for (const std::string& word : words) {
        const TKnownCode* known = FindCode(word);
        if (!known || known->Outcome != noAccepted)
            allAccepted = false;
        if (known && known->Outcome == noRefused && !refusal)
            refusal = known;
        if (known && known->Outcome == noRetry && !trouble)
            trouble = known;
    }
    // One line per host name: the worst of them counts.
    if (refusal)
        return {noRefused, refusal->Code, refusal->Reason};
    if (trouble)
        return {noRetry, trouble->Code, trouble->Reason};
    if (allAccepted) {
        // One host name that was changed makes the whole answer "good"; "nochg" means that no line
        // said "good".
        bool anyGood = false;
        for (const std::string& word : words)
            anyGood = anyGood || word == "good";
        return {noAccepted, anyGood ? "good" : "nochg", ""};
    }
    std::string status = "HTTP " + std::to_string(Status);
    // The status tests go downwards, so each needs only its lower limit: 503 is retried, 404 is
    // refused. 401 has to come before the general test for 400.
    if (Status >= 500)
        return {noRetry, status, "the service has a problem"};
    if (Status == 401)
        return {noRefused, "badauth", "check the user name and password"};
    if (Status >= 400)
        return {noRefused, status, "the service refuses the request; check ddnsurl"};
    if (Status >= 300)
        return {noRefused, status, "the update address has moved; check ddnsurl"};
    // What remains is a status below 300 with a body that is not understood, such as a web page.
    // It is retried, with the start of the text shown.
    return {noRetry, "unexpected answer", "\"" + Shown(Body) + "\""};
}

std::string FindAddressInText(const std::string& Text)
{
    std::string address = FirstAddress(Text, AF_INET);
    return address.empty() ? FirstAddress(Text, AF_INET6) : address;
}

int NicRetryDelay(int Attempt)
{
    static constexpr int Minutes[] = {5, 10, 20, 40};
    // Attempt 0 gives 5 minutes and attempt 3 gives 40; from 4 on, and for a negative number, it
    // is 60.
    int minutes = Attempt >= 0 && Attempt < 4 ? Minutes[Attempt] : 60;
    return std::max(1, RetryDelaySeconds(minutes * 60)); // a timer of 0 would never tick
}

// Empty entries vanish: " a.example, ,b.example " becomes "a.example,b.example". Order and
// duplicates stay, so a list in another order counts as changed settings in NicUpdateDue.
std::string NormalizeHostList(const std::string& Hosts)
{
    std::string list;
    std::size_t start = 0;
    while (start <= Hosts.size()) {
        std::size_t end = Hosts.find(',', start);
        if (end == std::string::npos)
            end = Hosts.size();
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && std::isspace(static_cast<unsigned char>(Hosts[first])))
            ++first;
        while (last > first && std::isspace(static_cast<unsigned char>(Hosts[last - 1])))
            --last;
        if (last > first)
            list += (list.empty() ? "" : ",") + Hosts.substr(first, last - first);
        start = end + 1;
    }
    return list;
}
