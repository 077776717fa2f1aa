// A client's Accept-Encoding and If-None-Match values, read as the file
// answer reads them.
#include "server/ContentCoding.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string value(reinterpret_cast<const char*>(Data), Size);
    AcceptsGzip(value);
    EntityTagListMatches(value, WeakEntityTag(static_cast<std::int64_t>(Size), 1015337229000000000));
    EntityTagListMatches(value, "W/\"" + value.substr(0, value.find('"')) + "\"");
    return 0;
}
