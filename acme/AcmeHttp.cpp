/*
 * Sends the ACME client's HTTPS requests through libcurl and collects the header fields the
 * protocol needs. Get, Head and Post each build a TTransfer with the common options, add what
 * their method needs and hand it to Start. While the answer arrives, OnHeaderLine fills the
 * TAcmeAnswer that goes with the transfer.
 */
#include "acme/AcmeHttp.h"

#include "platform/net/AsciiText.h"
#include "platform/net/LoopTransfer.h"

#include <string_view>

namespace {

// Takes off the blank after the colon and the line end that libcurl leaves on a header line; a
// value of blanks alone becomes "".
std::string Trimmed(std::string_view Text)
{
    std::size_t start = Text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return {};
    std::size_t end = Text.find_last_not_of(" \t\r\n");
    return std::string(Text.substr(start, end - start + 1));
}

// `<url>;rel="up"` (one link of a Link line's list).
void ReadLinkUp(std::string_view Value, std::string& Target)
{
    // Goes from one '<' to the next. In `<a>;rel="index", <b>;rel="up"` the first link's
    // parameters do not match, so the search resumes at `<b>` and Target becomes b. Without a
    // match Target is left as it was.
    std::size_t start = 0;
    while (start < Value.size()) {
        std::size_t open = Value.find('<', start);
        std::size_t close = open == std::string_view::npos ? open : Value.find('>', open);
        if (close == std::string_view::npos)
            return;
        std::size_t next = Value.find('<', close);
        std::string params(Value.substr(close + 1, next == std::string_view::npos ? next : next - close - 1));
        std::string lower = LowerCase(params);
        if (lower.find("rel=\"up\"") != std::string::npos || lower.find("rel=up") != std::string::npos) {
            Target = std::string(Value.substr(open + 1, close - open - 1));
            return;
        }
        start = next == std::string_view::npos ? Value.size() : next;
    }
}

} // namespace

class TAcmeHttp::TTransfer : public TAnswerTransfer<TAcmeAnswer> {
public:
    TTransfer(const TAcmeHttp& Client, const std::string& Url, TDone Done)
        : TAnswerTransfer(MaxBodySize, std::move(Done))
    {
        CURL* easy = Easy();
        curl_easy_setopt(easy, CURLOPT_URL, Url.c_str());
        // Restricts the transfer to https, whatever scheme a URL from the authority's answers
        // carries.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // Left unset, libcurl uses its default certificate authorities.
        if (!Client.CaFile.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, Client.CaFile.c_str());
        curl_easy_setopt(easy, CURLOPT_USERAGENT, Client.UserAgent.c_str());
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, TimeoutSeconds);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    }

private:
    static std::size_t OnHeaderLine(char* Data, std::size_t Size, std::size_t Count, void* UserData)
    {
        TAcmeAnswer& answer = static_cast<TTransfer*>(UserData)->Answer;
        std::string_view line(Data, Size * Count);
        if (line.starts_with("HTTP/")) {
            // A new answer (after a 100 Continue): only the last one counts.
            answer.ContentType.clear();
            answer.Location.clear();
            answer.ReplayNonce.clear();
            answer.RetryAfter.clear();
            answer.LinkUp.clear();
            return line.size();
        }
        std::size_t colon = line.find(':');
        // The empty line that ends the headers has no colon and is passed over.
        if (colon == std::string_view::npos)
            return line.size();
        // Header names are case-insensitive, so they are compared in lower case.
        std::string name = LowerCase(std::string(line.substr(0, colon)));
        std::string value = Trimmed(line.substr(colon + 1));
        if (name == "content-type")
            answer.ContentType = value;
        else if (name == "location")
            answer.Location = value;
        else if (name == "replay-nonce")
            answer.ReplayNonce = value;
        else if (name == "retry-after")
            answer.RetryAfter = value;
        else if (name == "link" && answer.LinkUp.empty())
            ReadLinkUp(value, answer.LinkUp);
        // libcurl aborts the transfer if the callback returns another count than it was given, so
        // ignored lines report their full size too.
        return line.size();
    }
};

void TAcmeHttp::Get(const std::string& Url, TDone Done)
{
    Start(std::make_unique<TTransfer>(*this, Url, std::move(Done)));
}

void TAcmeHttp::Head(const std::string& Url, TDone Done)
{
    auto transfer = std::make_unique<TTransfer>(*this, Url, std::move(Done));
    // Makes it a HEAD request: libcurl then expects no body.
    curl_easy_setopt(transfer->Easy(), CURLOPT_NOBODY, 1L);
    Start(std::move(transfer));
}

void TAcmeHttp::Post(const std::string& Url, const std::string& Body, TDone Done)
{
    auto transfer = std::make_unique<TTransfer>(*this, Url, std::move(Done));
    // ACME requires this content type for signed requests.
    transfer->SetHeaders({"Content-Type: application/jose+json"});
    curl_easy_setopt(transfer->Easy(), CURLOPT_POSTFIELDSIZE, static_cast<long>(Body.size()));
    // Copies the body, as the transfer may outlive the caller's string. The size has to be set
    // before, or libcurl would measure the text itself.
    curl_easy_setopt(transfer->Easy(), CURLOPT_COPYPOSTFIELDS, Body.c_str());
    Start(std::move(transfer));
}
