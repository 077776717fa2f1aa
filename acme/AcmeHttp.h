#pragma once
// One request to the certificate authority at a time, run by the event
// loop over libcurl: https only, the peer verified against the system's
// store plus an optional file, no redirects followed. The answer keeps
// the header lines the protocol reads.

#include <functional>
#include <memory>
#include <string>

class QObject;

struct TAcmeAnswer {
    int ErrorCode = 0;      // libcurl's code; 0 when an answer came
    std::string ErrorText;  // libcurl's text for it
    long Status = 0;
    std::string Body;
    std::string ContentType;
    std::string Location;
    std::string ReplayNonce;
    std::string RetryAfter;
    // The target of a Link header line with rel="up", if any.
    std::string LinkUp;
};

class TAcmeHttp {
public:
    static constexpr std::size_t MaxBodySize = 1 << 20;
    static constexpr long TimeoutSeconds = 60;
    using TDone = std::function<void(const TAcmeAnswer&)>;

    TAcmeHttp();
    ~TAcmeHttp();
    TAcmeHttp(const TAcmeHttp&) = delete;
    TAcmeHttp& operator=(const TAcmeHttp&) = delete;

    std::string UserAgent;
    std::string CaFile;

    // A GET, a HEAD (no body), or a POST of a JWS body. Done is called
    // from the loop, never from inside these; a request still running is
    // given up first.
    void Get(const std::string& Url, TDone Done);
    void Head(const std::string& Url, TDone Done);
    void Post(const std::string& Url, const std::string& Body, TDone Done);
    void Cancel();
    bool Running() const;

private:
    class TTransfer;
    void Start(std::unique_ptr<TTransfer> Transfer);
    std::unique_ptr<TTransfer> FTransfer;
    std::unique_ptr<QObject> FPendingFailure;
};
