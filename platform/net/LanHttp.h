#pragma once
// One plain HTTP request to a device of the local network (a router's
// control page), run by the event loop: no proxy, nothing but http, no
// redirects, a short time limit.

#include "platform/net/LoopRequest.h"

#include <string>
#include <vector>

using TLanAnswer = TLoopAnswer; // the body's first MaxBodySize bytes

class TLanHttp : public TLoopRequest {
public:
    static constexpr long TimeoutSeconds = 10;

    // The local address the request goes out from; empty for the system's choice.
    std::string Source;

    // A GET, or a POST of Body when Body is not empty; Headers are whole
    // header lines. Done is called from the loop, never from inside Start;
    // a request still running is given up first.
    void Start(const std::string& Url, const std::vector<std::string>& Headers, const std::string& Body, TDone Done);
};
