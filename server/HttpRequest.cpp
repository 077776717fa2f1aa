// Reading a request line by line.
#include "server/HttpRequest.h"

#include "platform/net/AsciiText.h"

#include <string_view>

namespace {

// Every answer's status line begins with the version word: only a real
// version is echoed, never bytes a visitor chose.
bool IsVersionWord(const std::string& Word)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The size is tested first, so that the characters at 5 to 7 exist: HTTP/1.1 passes, HTTP/1.10
    // has nine characters and fails.
    return Word.size() == 8 && Word.compare(0, 5, "HTTP/") == 0 && digit(Word[5]) && Word[6] == '.' && digit(Word[7]);
}

} // namespace

THttpLineOutcome THttpRequest::TakeLine(std::string Line)
{
    LastLine = std::move(Line);
    // A CR is taken off only in front of an LF; a line that comes without its LF keeps whatever it
    // ends with.
    if (!LastLine.empty() && LastLine.back() == '\n') {
        LastLine.pop_back();
        if (!LastLine.empty() && LastLine.back() == '\r')
            LastLine.pop_back();
    }
    if (ReadState == rsRequestLine) {
        HdrContentType.clear();
        HdrContentLength = 0;
        HdrAccept.clear();
        HdrReferer.clear();
        HdrAcceptLanguage.clear();
        HdrAcceptEncoding.clear();
        HdrUserAgent.clear();
        HdrHost.clear();
        HdrConnection.clear();
        HeaderLines.clear();
        FHeaderBytes = 0;
        // Parsing reports no failure, even for an empty line: a missing path shows only as an
        // empty Path, which is left for the caller to judge.
        ParseRequestLine();
        ReadState = rsHeaders;
        return loMore;
    }
    if (LastLine.empty()) {
        ReadState = rsBody;
        return loHeaderEnd;
    }
    return TakeHeaderLine() ? loMore : loTooLarge;
}

bool THttpRequest::TakeHeaderLine()
{
    // Neither the line ends nor the request line count here. 100 lines and 65536 bytes still pass;
    // a line beyond either bound is refused and not kept.
    FHeaderBytes += LastLine.size();
    if (HeaderLines.size() >= static_cast<std::size_t>(MaxHeaderLines) || FHeaderBytes > MaxHeaderBytes)
        return false;
    // Only the first colon divides name from value: "Host: a:8080" gives "a:8080". A line without
    // a colon sets no field but is still kept in HeaderLines.
    std::size_t colon = LastLine.find(':');
    if (colon != std::string::npos) {
        std::size_t valueStart = colon + 1;
        while (valueStart < LastLine.size() && LastLine[valueStart] == ' ')
            ++valueStart;
        const std::string_view value = std::string_view(LastLine).substr(valueStart);
        // The names are compared with their colon, so that "Accept:" does not match an
        // Accept-Language line. When a header is repeated, the later value replaces the earlier.
        if (StartsText(LastLine, "content-type:"))
            HdrContentType = value;
        else if (StartsText(LastLine, "content-length:"))
            TextToInt(value, HdrContentLength);
        else if (StartsText(LastLine, "Accept:"))
            HdrAccept = value;
        else if (StartsText(LastLine, "Referer:"))
            HdrReferer = value;
        else if (StartsText(LastLine, "Accept-Language:"))
            HdrAcceptLanguage = value;
        else if (StartsText(LastLine, "Accept-Encoding:"))
            HdrAcceptEncoding = value;
        else if (StartsText(LastLine, "User-Agent:"))
            HdrUserAgent = value;
        else if (StartsText(LastLine, "Host:"))
            HdrHost = value;
        else if (StartsText(LastLine, "Connection:"))
            HdrConnection = value;
    }
    HeaderLines.push_back(LastLine);
    return true;
}

// Splits at spaces: "get /a?b=1 HTTP/1.1" gives Method GET, Path /a, Params b=1 and Version
// HTTP/1.1. Words after the version are ignored.
void THttpRequest::ParseRequestLine()
{
    const std::string& line = LastLine;
    RequestLine = line;
    std::size_t i = 0;
    auto word = [&]() {
        while (i < line.size() && line[i] == ' ')
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        return line.substr(start, i - start);
    };
    std::size_t methodEnd = line.find(' ');
    Method = UpperCase(line.substr(0, methodEnd));
    // With no space the whole line is the method. The position must then be the line's end, not
    // npos, on which the substr in word would throw.
    i = methodEnd == std::string::npos ? line.size() : methodEnd;
    std::string pathWord = word();
    std::size_t question = pathWord.find('?');
    if (question != std::string::npos) {
        Params = pathWord.substr(question + 1);
        Path = pathWord.substr(0, question);
    } else {
        Path = pathWord;
        Params.clear();
    }
    Version = Trim(UpperCase(word()));
    if (!IsVersionWord(Version))
        Version = "HTTP/1.0";
}
