// The request reader, fed the bytes of a connection in lines as the
// socket's line mode gives them, up to the end of the one request a
// connection is answered (what comes after it is dropped unread); its path
// is decoded and escaped as the answers do, its header values read as dates.
#include "server/HttpRequest.h"
#include "server/HttpText.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
    THttpRequest request;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
        const THttpLineOutcome outcome = request.TakeLine(std::string(bytes.substr(0, length)));
        bytes.remove_prefix(length);
        if (outcome == loTooLarge)
            break;
        if (outcome == loHeaderEnd) {
            PercentDecode(request.Path);
            HtmlEscape(request.Path);
            TDateTime time = 0;
            for (const std::string& line : request.HeaderLines)
                ParseHttpDate(line.substr(line.find(':') + 1), time);
            break;
        }
    }
    return 0;
}
