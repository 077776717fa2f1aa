#pragma once
// One GET over HTTPS, run by the event loop. The peer's certificate and
// host name are verified against the system's store plus an optional file
// of trusted certificates; nothing but https is spoken and redirects are
// not followed, so credentials never travel in the clear or elsewhere.
// Proxies come from the usual environment variables.

#include "platform/net/LoopRequest.h"

#include <string>

using THttpsAnswer = TLoopAnswer; // the body's first MaxBodySize bytes

class THttpsGet : public TLoopRequest {
public:
    static constexpr long TimeoutSeconds = 60;

    std::string UserAgent;
    // Basic authentication when User is not empty.
    std::string User;
    std::string Password;
    // Certificates trusted besides the system's (PEM); empty for none.
    std::string CaFile;

    // Starts the request; Done is called from the loop once it has ended,
    // never from inside Start. A request still running is given up first.
    void Start(const std::string& Url, TDone Done);
};
