#pragma once
// A DNS server on 127.0.0.1:53 that answers one query with datagrams the
// test builds, sent in order from the server's own socket or from decoys:
// another port of the same address, or the same port of another address.

#include <functional>
#include <string>
#include <thread>
#include <vector>

class TCraftedDnsServer {
public:
    enum TSender { FromServer, FromOtherPort, FromOtherAddress };
    struct TReply {
        TSender From;
        std::string Bytes;
    };
    using TResponder = std::function<std::vector<TReply>(const std::string& Query)>;

    explicit TCraftedDnsServer(TResponder AResponder);
    ~TCraftedDnsServer();
    TCraftedDnsServer(const TCraftedDnsServer&) = delete;
    TCraftedDnsServer& operator=(const TCraftedDnsServer&) = delete;

    // Waits until the server has answered; returns the query it got ("" if none).
    std::string Finish();

private:
    void Serve();

    TResponder FResponder;
    int FServer = -1;
    int FOtherPort = -1;
    int FOtherAddress = -1;
    std::string FQuery;
    std::thread FThread;
};

// A server that answers with one datagram of its own.
inline TCraftedDnsServer::TResponder AnswerWith(std::function<std::string(const std::string& Query)> Build)
{
    return [Build](const std::string& Query) {
        return std::vector<TCraftedDnsServer::TReply>{{TCraftedDnsServer::FromServer, Build(Query)}};
    };
}
