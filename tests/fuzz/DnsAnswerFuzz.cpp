// The DNS answer decoder: the first byte picks the asked type, the rest is
// the answer datagram.
#include "feedback/DNSsend.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size == 0)
        return 0;
    const std::uint16_t askedType = Data[0] % 40;
    const std::string message(reinterpret_cast<const char*>(Data + 1), Size - 1);
    std::int32_t resultCode = 0;
    std::vector<std::string> results;
    DnsCodec::DecodeAnswer(message, "example.test", askedType, resultCode, results);
    return 0;
}
