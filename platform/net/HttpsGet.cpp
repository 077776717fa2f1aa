/*
 * Builds a libcurl transfer from the object's settings and the URL, then passes it with its
 * completion handler to the base class to run. Settings are read only in Start, so later changes
 * affect the next request.
 */
#include "platform/net/HttpsGet.h"

#include "platform/net/LoopTransfer.h"

void THttpsGet::Start(const std::string& Url, TDone Done)
{
    auto transfer = std::make_unique<TAnswerTransfer<THttpsAnswer>>(MaxBodySize, std::move(Done));
    CURL* easy = transfer->Easy();
    curl_easy_setopt(easy, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate matches the host name.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!CaFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, CaFile.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent.c_str());
    if (!User.empty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(easy, CURLOPT_USERNAME, User.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, Password.c_str());
    }
    // Limits the whole request, connecting included.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, TimeoutSeconds);
    TLoopRequest::Start(std::move(transfer));
}
