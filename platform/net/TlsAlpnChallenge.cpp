/*
 * Answers ACME's TLS-ALPN check inside ordinary TLS handshakes. SetTlsAlpnChallenge stores a
 * certificate and key per host, and the ClientHello callback, once installed on a context, swaps
 * them in when the client offers the ACME protocol and names a stored host. It also marks the
 * connection, and SelectTlsAlpnChallenge later reads that mark to choose the protocol. Other
 * connections keep the context's usual certificate.
 */
#include "platform/net/TlsAlpnChallenge.h"

#include "platform/net/AsciiText.h"
#include "platform/net/TlsContext.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <map>
#include <memory>
#include <string_view>

namespace {

constexpr unsigned char AcmeProtocol[] = {'a', 'c', 'm', 'e', '-', 't', 'l', 's', '/', '1'};

struct TChallenge {
    std::unique_ptr<X509, decltype(&X509_free)> Cert {nullptr, &X509_free};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> Key {nullptr, &EVP_PKEY_free};
};

std::map<std::string, TChallenge>& Challenges()
{
    static std::map<std::string, TChallenge> challenges;
    return challenges;
}

// The slot is reserved once for the process, so the callback and SelectTlsAlpnChallenge use the
// same index.
int AnsweredIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Reads the two-byte length at the start of Data and steps over it.
bool TakeLength(std::string_view& Data, std::size_t& Length)
{
    if (Data.size() < 2)
        return false;
    // Bytes 1 and 4 give 1 * 256 + 4 = 260; a length beyond the bytes left is refused, so callers
    // can cut that much from Data.
    Length = (static_cast<unsigned char>(Data[0]) << 8) | static_cast<unsigned char>(Data[1]);
    Data.remove_prefix(2);
    return Length <= Data.size();
}

std::string_view Extension(SSL* Ssl, unsigned int Type)
{
    const unsigned char* data = nullptr;
    std::size_t length = 0;
    if (SSL_client_hello_get0_ext(Ssl, Type, &data, &length) != 1)
        return {};
    return {reinterpret_cast<const char*>(data), length};
}

// The host name of the server_name extension, lower case; empty without one.
std::string ServerName(SSL* Ssl)
{
    std::string_view data = Extension(Ssl, TLSEXT_TYPE_server_name);
    std::size_t listLength = 0;
    std::size_t nameLength = 0;
    if (!TakeLength(data, listLength) || data.empty() || data[0] != TLSEXT_NAMETYPE_host_name)
        return {};
    data.remove_prefix(1);
    if (!TakeLength(data, nameLength))
        return {};
    return LowerCase(std::string(data.substr(0, nameLength)));
}

bool OffersAcmeProtocol(SSL* Ssl)
{
    std::string_view data = Extension(Ssl, TLSEXT_TYPE_application_layer_protocol_negotiation);
    std::size_t listLength = 0;
    if (!TakeLength(data, listLength))
        return false;
    data = data.substr(0, listLength);
    const std::string_view wanted(reinterpret_cast<const char*>(AcmeProtocol), sizeof AcmeProtocol);
    // Each name follows its one-byte length: for h2 and then acme-tls/1 the first pass drops 1 + 2
    // bytes, and the second compares 10. A length past the end of the list ends the search.
    while (!data.empty()) {
        std::size_t length = static_cast<unsigned char>(data[0]);
        if (length + 1 > data.size())
            return false;
        if (data.substr(1, length) == wanted)
            return true;
        data.remove_prefix(length + 1);
    }
    return false;
}

int OnClientHello(SSL* Ssl, int*, void*)
{
    if (Challenges().empty() || !OffersAcmeProtocol(Ssl))
        return SSL_CLIENT_HELLO_SUCCESS;
    auto found = Challenges().find(ServerName(Ssl));
    if (found == Challenges().end())
        return SSL_CLIENT_HELLO_SUCCESS;
    // OpenSSL takes its own references to both, so clearing the challenges does not pull them from
    // a handshake under way.
    if (SSL_use_certificate(Ssl, found->second.Cert.get()) != 1 ||
        SSL_use_PrivateKey(Ssl, found->second.Key.get()) != 1)
        return SSL_CLIENT_HELLO_ERROR;
    // The pointer serves only as a non-null mark; it is set after both swaps have worked.
    SSL_set_ex_data(Ssl, AnsweredIndex(), Ssl);
    return SSL_CLIENT_HELLO_SUCCESS;
}

} // namespace

void SetTlsAlpnChallenge(const std::string& Host, const std::string& CertPem, const std::string& KeyPem)
{
    TChallenge challenge;
    // The memory BIOs read the caller's strings in place, without a copy.
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new_mem_buf(CertPem.data(), static_cast<int>(CertPem.size())),
                                                      &BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new_mem_buf(KeyPem.data(), static_cast<int>(KeyPem.size())),
                                                     &BIO_free);
    if (certBio)
        challenge.Cert.reset(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    if (keyBio)
        challenge.Key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!challenge.Cert || !challenge.Key)
        throw ETlsException("Unable to read the challenge certificate for " + Host + ": " + TakeTlsErrorText());
    // Stored in lower case to match what ServerName returns; a second call for the same host
    // replaces the first pair.
    Challenges()[LowerCase(Host)] = std::move(challenge);
}

void ClearTlsAlpnChallenges()
{
    Challenges().clear();
}

void AnswerTlsAlpnChallenges(SSL_CTX* Context)
{
    SSL_CTX_set_client_hello_cb(Context, OnClientHello, nullptr);
}

bool SelectTlsAlpnChallenge(SSL* Ssl, const unsigned char** Out, unsigned char* OutLength)
{
    if (SSL_get_ex_data(Ssl, AnsweredIndex()) == nullptr)
        return false;
    *Out = AcmeProtocol;
    *OutLength = sizeof AcmeProtocol;
    return true;
}
