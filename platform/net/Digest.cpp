/*
 * Passes byte strings through Qt's base64 and HMAC functions and back, with lengths carried along
 * so that zero bytes survive.
 */
#include "platform/net/Digest.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace {

QByteArray Bytes(const std::string& Text)
{
    return QByteArray(Text.data(), static_cast<qsizetype>(Text.size()));
}

std::string Text(const QByteArray& Bytes)
{
    return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}

} // namespace

std::string Base64Encode(const std::string& Bytes)
{
    // The parameter hides the helper of the same name, hence the "::".
    return Text(::Bytes(Bytes).toBase64());
}

std::string Base64Decode(const std::string& Text)
{
    return ::Text(QByteArray::fromBase64(Bytes(Text)));
}

std::string HmacMd5Hex(const std::string& Key, const std::string& Message)
{
    // Qt takes the message first and the key second.
    return Text(QMessageAuthenticationCode::hash(Bytes(Message), Bytes(Key), QCryptographicHash::Md5).toHex());
}
