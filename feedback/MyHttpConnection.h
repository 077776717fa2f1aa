#pragma once
// The connection class of the program's server: an HTTP connection that
// collects the body of an accepted form post.

#include "server/HttpSrv.h"

#include <memory>

class TMyHttpConnection : public THttpConnection {
public:
    using THttpConnection::THttpConnection;

    // The body received so far, followed by a zero byte.
    std::unique_ptr<char[]> PostedDataBuffer;
    int PostedDataLength = 0;
};
