#pragma once
// One GET over HTTPS, run by the event loop. The peer's certificate and
// host name are verified against the system's store plus an optional file
// of trusted certificates; nothing but https is spoken and redirects are
// not followed, so credentials never travel in the clear or elsewhere.
// Proxies come from the usual environment variables.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QObject;

struct THttpsAnswer {
    int ErrorCode = 0;     // libcurl's code; 0 when an answer came
    std::string ErrorText; // libcurl's text for it
    long Status = 0;       // the HTTP status of the answer
    std::string Body;      // its first MaxBodySize bytes
};

class THttpsGet {
public:
    static constexpr std::size_t MaxBodySize = 65536;
    static constexpr long TimeoutSeconds = 60;
    using TDone = std::function<void(const THttpsAnswer&)>;

    THttpsGet();
    ~THttpsGet();
    THttpsGet(const THttpsGet&) = delete;
    THttpsGet& operator=(const THttpsGet&) = delete;

    std::string UserAgent;
    // Basic authentication when User is not empty.
    std::string User;
    std::string Password;
    // Certificates trusted besides the system's (PEM); empty for none.
    std::string CaFile;

    // Starts the request; Done is called from the loop once it has ended,
    // never from inside Start. A request still running is given up first.
    void Start(const std::string& Url, TDone Done);
    // Gives a running request up; its Done is not called.
    void Cancel();
    bool Running() const;

private:
    class TTransfer;
    std::unique_ptr<TTransfer> FTransfer;
    std::unique_ptr<QObject> FPendingFailure; // a start that failed, told from the loop
};
