#pragma once
// One request to the certificate authority at a time, run by the event
// loop over libcurl: https only, the peer verified against the system's
// store plus an optional file, no redirects followed. The answer keeps
// the header lines the protocol reads.

#include "platform/net/LoopRequest.h"

#include <cstddef>
#include <functional>
#include <string>

struct TAcmeAnswer : TLoopAnswer {
    std::string ContentType;
    std::string Location;
    std::string ReplayNonce;
    std::string RetryAfter;
    // The target of a Link header line with rel="up", if any.
    std::string LinkUp;
};

class TAcmeHttp : public TLoopRequest {
public:
    static constexpr std::size_t MaxBodySize = 1 << 20;
    static constexpr long TimeoutSeconds = 60;
    using TDone = std::function<void(const TAcmeAnswer&)>;

    std::string UserAgent;
    std::string CaFile;

    // A GET, a HEAD (no body), or a POST of a JWS body. Done is called
    // from the loop, never from inside these; a request still running is
    // given up first.
    void Get(const std::string& Url, TDone Done);
    void Head(const std::string& Url, TDone Done);
    void Post(const std::string& Url, const std::string& Body, TDone Done);

private:
    class TTransfer;
};
