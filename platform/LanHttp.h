#pragma once
// One plain HTTP request to a device of the local network (a router's
// control page), run by the event loop: no proxy, nothing but http, no
// redirects, a short time limit.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

struct TLanAnswer {
    int ErrorCode = 0;     // libcurl's code; 0 when an answer came
    std::string ErrorText; // libcurl's text for it
    long Status = 0;
    std::string Body; // its first MaxBodySize bytes
};

class TLanHttp {
public:
    static constexpr std::size_t MaxBodySize = 65536;
    static constexpr long TimeoutSeconds = 10;
    using TDone = std::function<void(const TLanAnswer&)>;

    TLanHttp();
    ~TLanHttp();
    TLanHttp(const TLanHttp&) = delete;
    TLanHttp& operator=(const TLanHttp&) = delete;

    // The local address the request goes out from; empty for the system's choice.
    std::string Source;

    // A GET, or a POST of Body when Body is not empty; Headers are whole
    // header lines. Done is called from the loop, never from inside Start;
    // a request still running is given up first.
    void Start(const std::string& Url, const std::vector<std::string>& Headers, const std::string& Body, TDone Done);
    void Cancel();
    bool Running() const;

private:
    class TTransfer;
    std::unique_ptr<TTransfer> FTransfer;
    std::unique_ptr<QObject> FPendingFailure; // a start that failed, told from the loop
};
