/*
 * Builds the request body by appending each item's encoded name and value to a single string.
 */
#include "tracking/WebPost.h"

namespace {

void AppendEncoded(std::string& Target, const std::string& Text)
{
    static const char hex[] = "0123456789ABCDEF";
    // Unsigned, because a negative char above 127 would index outside the hex table.
    for (unsigned char byte : Text) {
        bool letterOrDigit = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        if (letterOrDigit) {
            Target += static_cast<char>(byte);
        } else if (byte == ' ') {
            Target += '+';
        } else {
            Target += '%';
            // High half first: "&" is 0x26 and becomes "%26".
            Target += hex[byte >> 4];
            Target += hex[byte & 0x0F];
        }
    }
}

} // namespace

std::string EncodeFormItems(const TWebPostItems& Items)
{
    std::string body;
    for (int i = 0; i < Items.Count(); ++i) {
        if (i > 0)
            body += '&';
        AppendEncoded(body, Items.Items(i)->Name);
        body += '=';
        AppendEncoded(body, Items.Items(i)->Value);
    }
    return body;
}
