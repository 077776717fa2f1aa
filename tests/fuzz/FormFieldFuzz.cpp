// The form-field decoder over a posted body: every field the handler asks
// for, and a name taken from the body itself.
#include "server/HttpText.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    // The handler's buffer: the body with a zero byte after it.
    const std::string body(reinterpret_cast<const char*>(Data), Size);
    const std::string fromBody = body.substr(0, body.find('='));
    std::string value;
    for (const char* name : {"paid", "company", "post", "address", "email", "name", "site", "bakmail", "phone",
                             "order", ""})
        GetFormFieldValue(body.c_str(), name, value);
    GetFormFieldValue(body.c_str(), fromBody, value);
    return 0;
}
