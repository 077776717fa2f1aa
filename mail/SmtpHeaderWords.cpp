#include "mail/SmtpHeaderWords.h"

#include "platform/net/AsciiText.h"
#include "platform/net/Digest.h"

namespace SmtpHeaderWords {

namespace {

// Bytes per word: "=?" charset "?B?" and "?=" around the base64 of this
// many bytes stay within 75 characters for a charset name of up to 13.
constexpr std::size_t WordBytes = 42;
const std::string Fold = "\r\n ";

bool IsGbFamily(const std::string& Charset)
{
    std::string name = UpperCase(Charset);
    return name == "GB18030" || name == "GBK" || name == "GB2312" || name == "CP936";
}

// The length of the character that starts at Position.
std::size_t CharacterLength(const std::string& Text, std::size_t Position, const std::string& Charset)
{
    auto byte = [&](std::size_t I) { return I < Text.size() ? static_cast<unsigned char>(Text[I]) : 0u; };
    unsigned lead = byte(Position);
    std::size_t length = 1;
    if (IsGbFamily(Charset)) {
        if (lead >= 0x81 && lead <= 0xFE) {
            unsigned second = byte(Position + 1);
            length = second >= 0x30 && second <= 0x39 ? 4 : 2;
        }
    } else if (SameText(Charset, "UTF-8")) {
        length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    }
    return std::min(length, Text.size() - Position);
}

std::string Unquoted(const std::string& Quoted)
{
    std::string text;
    for (std::size_t i = 0; i < Quoted.size(); ++i) {
        if (Quoted[i] == '\\' && i + 1 < Quoted.size())
            ++i;
        text += Quoted[i];
    }
    return text;
}

} // namespace

bool IsAscii(const std::string& Text)
{
    for (char c : Text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string EncodedWords(const std::string& Text, const std::string& Charset, std::size_t Room)
{
    std::string encoded;
    std::size_t position = 0;
    while (position < Text.size()) {
        std::size_t end = position;
        while (end < Text.size()) {
            std::size_t length = CharacterLength(Text, end, Charset);
            if (end + length - position > WordBytes && end > position)
                break;
            end += length;
        }
        std::string word = "=?" + Charset + "?B?" + Base64Encode(Text.substr(position, end - position)) + "?=";
        std::size_t added = word.size() + (encoded.empty() ? 0 : Fold.size());
        if (encoded.size() + added > Room)
            break;
        if (!encoded.empty())
            encoded += Fold;
        encoded += word;
        position = end;
    }
    return encoded;
}

std::string EncodedAddress(const std::string& Value, const std::string& Charset, std::size_t Room)
{
    std::string value = Trim(Value);
    std::string phrase, address;
    if (!value.empty() && value[0] == '"') {
        std::size_t close = 1;
        while (close < value.size() && value[close] != '"')
            close += value[close] == '\\' ? 2 : 1;
        if (close >= value.size())
            return Value;
        phrase = Unquoted(value.substr(1, close - 1));
        address = Trim(value.substr(close + 1));
    } else {
        std::size_t angle = value.find('<');
        if (angle == std::string::npos)
            return Value; // a bare address is never encoded
        phrase = Trim(value.substr(0, angle));
        address = value.substr(angle);
    }
    if (IsAscii(phrase) || address.empty())
        return Value;
    std::size_t room = Room > address.size() + 1 ? Room - address.size() - 1 : 0;
    std::string words = EncodedWords(phrase, Charset, room);
    return words.empty() ? address : words + " " + address;
}

} // namespace SmtpHeaderWords
