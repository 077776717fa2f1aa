#pragma once
// One request at a time on a libcurl transfer run by the loop. Its answer
// is told from the loop, never from inside Start, a start that failed
// included; a request still running is given up by the next one.

#include "platform/loop/Timer.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class TLoopTransfer;

struct TLoopAnswer {
    int ErrorCode = 0;     // libcurl's code; 0 when an answer came
    std::string ErrorText; // libcurl's text for it
    long Status = 0;       // the HTTP status of the answer
    std::string Body;      // its first bytes, as many as the request keeps
};

class TLoopRequest {
public:
    // What a request keeps of an answer's body, and how it tells the answer,
    // unless it says otherwise.
    static constexpr std::size_t MaxBodySize = 65536;
    using TDone = std::function<void(const TLoopAnswer&)>;

    TLoopRequest();
    ~TLoopRequest();
    TLoopRequest(const TLoopRequest&) = delete;
    TLoopRequest& operator=(const TLoopRequest&) = delete;

    // Gives a running request up; its handler is not called.
    void Cancel();
    bool Running() const;

protected:
    void Start(std::unique_ptr<TLoopTransfer> Transfer);

private:
    std::unique_ptr<TLoopTransfer> FTransfer;
    std::unique_ptr<TLoopTimer> FPendingFailure; // a start that failed, told from the loop
};
