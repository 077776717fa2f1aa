#pragma once
// One request as its lines arrive: the request line's parts and the header
// values the server keeps. The connection reads requests with it, line by
// line as the socket's line mode delivers them.

#include <cstddef>
#include <string>
#include <vector>

enum THttpReadState { rsRequestLine, rsHeaders, rsBody };
enum THttpLineOutcome { loMore, loHeaderEnd, loTooLarge };

// Bounds of one request's header block: beyond them the connection is
// dropped without an answer.
constexpr int MaxHeaderLines = 100;
constexpr std::size_t MaxHeaderBytes = 65536;

class THttpRequest {
public:
    std::string LastLine;
    std::string RequestLine; // as received, for the access log
    std::string Method;
    std::string Version;
    std::string Path;
    std::string Params;
    std::vector<std::string> HeaderLines; // of this request
    THttpReadState ReadState = rsRequestLine;
    int HdrContentLength = 0;
    std::string HdrContentType;
    std::string HdrAccept;
    std::string HdrReferer;
    std::string HdrAcceptLanguage;
    std::string HdrAcceptEncoding;
    std::string HdrUserAgent;
    std::string HdrHost;
    std::string HdrConnection;

    // Takes one line of the request line or the header block, its line end
    // included (LF, or CR LF). loHeaderEnd: the empty line has come and the
    // state is rsBody; loTooLarge: the header block passed its bounds.
    THttpLineOutcome TakeLine(std::string Line);

private:
    void ParseRequestLine();
    bool TakeHeaderLine();

    std::size_t FHeaderBytes = 0;
};
