#pragma once
// A real HTTP server for the form poster to talk to: python's http.server
// on loopback, answering each POST with a chosen answer and writing what
// it received to a file.

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct TReceivedRequest {
    std::string Method;
    std::string Path;
    std::vector<std::pair<std::string, std::string>> Headers; // in arrival order
    std::string Body;

    // The values of every header of that name (ASCII case ignored).
    std::vector<std::string> HeaderValues(const std::string& Name) const;
};

struct TFormAnswer {
    int Status = 200;
    std::size_t BodySize = 0;
    // Content-Length as announced; -1 for none (the answer ends at close).
    long long AnnouncedLength = -2; // -2: the body's real size
    // Sent in pieces of this size with a pause after each; 0: at once.
    std::size_t PieceSize = 0;
};

// The bytes of an answer body of that size.
std::string AnswerBody(std::size_t Size);

class TFormServer {
public:
    TFormServer(int APort, const TFormAnswer& Answer);
    ~TFormServer();
    TFormServer(const TFormServer&) = delete;
    TFormServer& operator=(const TFormServer&) = delete;

    bool Ready() const { return FReady; }
    // The requests received so far.
    std::vector<TReceivedRequest> Requests() const;

private:
    pid_t FPid = -1;
    bool FReady = false;
    std::string FDirectory;
};
