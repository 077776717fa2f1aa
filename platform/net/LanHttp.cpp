/*
 * Sets up a plain HTTP transfer, directly to the device, and gives it to the base class to run.
 */
#include "platform/net/LanHttp.h"

#include "platform/net/LoopTransfer.h"

void TLanHttp::Start(const std::string& Url, const std::vector<std::string>& Headers, const std::string& Body,
                     TDone Done)
{
    auto transfer = std::make_unique<TAnswerTransfer<TLanAnswer>>(MaxBodySize, std::move(Done));
    CURL* easy = transfer->Easy();
    // The "host!" prefix makes libcurl read the text as an address or host name, never as an
    // interface name.
    if (!Source.empty())
        curl_easy_setopt(easy, CURLOPT_INTERFACE, ("host!" + Source).c_str());
    curl_easy_setopt(easy, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    // "*" rules out a proxy for every host, even one set in the environment.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, TimeoutSeconds);
    transfer->SetHeaders(Headers);
    if (!Body.empty()) {
        // Size first, since the copy below takes that many bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(Body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, Body.data());
    }
    TLoopRequest::Start(std::move(transfer));
}
