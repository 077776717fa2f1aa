/*
 * Decides whether a connection stays open after an answer. For a request, the version and the
 * Connection tokens decide, and ConnectionLine words the outcome. For a prepared answer, the same
 * token test is applied to the header lines found in its text.
 */
#include "server/KeepAlive.h"

#include "platform/net/AsciiText.h"

#include <optional>

namespace {

// Whole items between commas are compared, without their blanks: "keep-alive, Close" has the token
// "close", but "closed" does not.
bool HasToken(std::string_view List, std::string_view Token)
{
    std::size_t start = 0;
    while (start <= List.size()) {
        std::size_t end = List.find(',', start);
        if (end == std::string_view::npos)
            end = List.size();
        std::string_view item = TrimBlanks(List.substr(start, end - start));
        if (!item.empty() && SameText(std::string(item), std::string(Token)))
            return true;
        start = end + 1;
    }
    return false;
}

// The value of the head's first header line of that name, if it has one.
std::optional<std::string_view> HeaderValue(std::string_view Head, std::string_view Name)
{
    // The search starts at the first CR LF, which passes over the status line.
    std::size_t at = Head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < Head.size()) {
        std::size_t start = at + 2;
        std::size_t end = Head.find("\r\n", start);
        std::string_view line = Head.substr(start, end == std::string_view::npos ? Head.size() - start : end - start);
        // The empty line ends the head; going on would take body text for headers.
        if (line.empty())
            break;
        // The colon must follow the name directly, so "Content-Length-X: 5" is no match for
        // "Content-Length".
        if (line.size() > Name.size() && line[Name.size()] == ':' &&
            StartsText(std::string(line.substr(0, Name.size())), std::string(Name)))
            return line.substr(Name.size() + 1);
        at = end;
    }
    return std::nullopt;
}

} // namespace

bool ClientKeepsConnection(const std::string& Version, const std::string& ConnectionValue)
{
    // "close" is tested first and so wins over a "keep-alive" in the same header.
    if (HasToken(ConnectionValue, "close"))
        return false;
    if (Version == "HTTP/1.1")
        return true;
    return Version == "HTTP/1.0" && HasToken(ConnectionValue, "keep-alive");
}

std::string ConnectionLine(bool KeepOpen, const std::string& Version)
{
    if (!KeepOpen)
        return "Connection: close\r\n";
    return Version == "HTTP/1.0" ? "Connection: keep-alive\r\n" : std::string();
}

bool PreparedAnswerKeepsConnection(std::string_view Head)
{
    std::optional<std::string_view> connection = HeaderValue(Head, "Connection");
    return HeaderValue(Head, "Content-Length") && !(connection && HasToken(*connection, "close"));
}
