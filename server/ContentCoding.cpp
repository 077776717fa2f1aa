/*
 * Reads the request headers that decide which form of a file goes out, and writes the tags that
 * name those forms. The functions share no state; the parsers walk string views over their
 * arguments and copy little. Malformed input leads to the cautious answer: no gzip, or no match.
 * EntityTagListMatches can find a tag made by WeakEntityTag because it compares without the W/
 * mark.
 */
#include "server/ContentCoding.h"

#include "platform/net/AsciiText.h"

#include <cstdio>
#include <string_view>

namespace {

// A weight is 0 to 1 with at most three decimals; one of another form
// accepts nothing.
bool WeightAboveZero(std::string_view Parameters)
{
    // The first q parameter decides; parameters before it are skipped, and without one the item
    // accepts.
    std::size_t start = 0;
    while (start < Parameters.size()) {
        std::size_t end = Parameters.find(';', start);
        if (end == std::string_view::npos)
            end = Parameters.size();
        std::string_view parameter = TrimBlanks(Parameters.substr(start, end - start));
        start = end + 1;
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') ||
            TrimBlanks(parameter.substr(1)).substr(0, 1) != "=")
            continue;
        std::string_view weight = TrimBlanks(TrimBlanks(parameter.substr(1)).substr(1));
        if (weight.empty() || (weight[0] != '0' && weight[0] != '1'))
            return false;
        // Five characters is the longest weight, as in 0.125; 0.1250 is refused, not cut.
        if (weight.size() > 1 && (weight[1] != '.' || weight.size() > 5))
            return false;
        bool nonZero = weight[0] == '1';
        // After a 1 only zeros may follow: 1.000 accepts, but 1.5 makes the item accept nothing.
        // 0.000 leaves nonZero false, while 0.001 is enough to set it.
        for (std::size_t i = 2; i < weight.size(); ++i) {
            if (weight[i] < '0' || weight[i] > '9' || (weight[0] == '1' && weight[i] != '0'))
                return false;
            nonZero = nonZero || weight[i] != '0';
        }
        return nonZero;
    }
    return true;
}

} // namespace

bool AcceptsGzip(const std::string& AcceptEncoding)
{
    int named = -1; // gzip's own item: 1 accepts, 0 refuses
    int any = -1;   // the "*" item
    std::string_view list(AcceptEncoding);
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view item = list.substr(start, end - start);
        start = end + 1;
        std::size_t semicolon = item.find(';');
        std::string coding(TrimBlanks(item.substr(0, semicolon)));
        std::string_view parameters = semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1);
        // A refusal sticks: in "gzip;q=0, x-gzip" the second name cannot turn it back, while a
        // later refusal does undo an earlier acceptance.
        if (SameText(coding, "gzip") || SameText(coding, "x-gzip"))
            named = named == 0 ? 0 : WeightAboveZero(parameters);
        else if (coding == "*")
            any = WeightAboveZero(parameters);
    }
    // The order of the items does not matter: "*, gzip;q=0" leaves any at 1 and named at 0, so the
    // answer is false. With neither item both are still -1, which is false too.
    return named >= 0 ? named == 1 : any == 1;
}

bool CompressibleType(const std::string& ContentType)
{
    // As the server's own table of types writes them.
    static constexpr std::string_view types[] = {"text/html", "text/css", "text/javascript", "application/json",
                                                 "image/svg+xml", "text/plain", "application/xml", "text/xml",
                                                 "application/wasm"};
    // The whole string must be equal, case included, so "text/html; charset=utf-8" is not found.
    for (std::string_view type : types) {
        if (ContentType == type)
            return true;
    }
    return false;
}

std::string WeakEntityTag(std::int64_t Size, std::int64_t ModifiedTimeNs, const std::string& Suffix)
{
    // The fixed part needs at most 36 characters: 3 to open, 16 for each number and the dash.
    // Suffix is added outside the buffer, so its length is free. Size 255, time 4096 and Suffix
    // "gz" give W/"ff-1000-gz".
    char tag[64];
    std::snprintf(tag, sizeof tag, "W/\"%llx-%llx", static_cast<unsigned long long>(Size),
                  static_cast<unsigned long long>(ModifiedTimeNs));
    return std::string(tag) + (Suffix.empty() ? "" : "-" + Suffix) + "\"";
}

bool EntityTagListMatches(const std::string& IfNoneMatch, const std::string& Tag)
{
    std::string_view list = TrimBlanks(IfNoneMatch);
    if (list == "*")
        return true;
    // Both sides lose W/ but keep their quotes, so W/"a" and "a" are equal wherever each stands.
    std::string_view opaque(Tag);
    if (opaque.substr(0, 2) == "W/")
        opaque.remove_prefix(2);
    std::size_t at = 0;
    while (at < list.size()) {
        at = list.find_first_not_of(" \t,", at);
        if (at == std::string_view::npos)
            break;
        if (list.substr(at, 2) == "W/")
            at += 2;
        if (at >= list.size() || list[at] != '"')
            return false; // not a list of tags: nothing of it holds
        // The search is for the closing quote, not for a comma, so a comma inside a tag does not
        // split it.
        std::size_t close = list.find('"', at + 1);
        if (close == std::string_view::npos)
            return false;
        if (list.substr(at, close + 1 - at) == opaque)
            return true;
        at = close + 1;
    }
    return false;
}
