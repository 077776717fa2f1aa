#include "platform/net/TlsServerSettings.h"
#include "platform/net/TlsAlpnChallenge.h"
#include "platform/net/TlsContext.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <array>
#include <cstring>
#include <ctime>

namespace {

// ECDSA certificates first; the RSA ones serve a pair of that kind.
constexpr const char* Tls12Suites = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                                    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256:"
                                    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* Groups = "X25519:P-256:P-384";

// In the server's order of preference, as ALPN's wire form.
constexpr unsigned char Protocols[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

struct TTicketKey {
    std::array<unsigned char, 16> Name {};
    std::array<unsigned char, 32> Cipher {};
    std::array<unsigned char, 32> Mac {};
    std::time_t Made = 0;
};

// One ring for the process: a certificate read again keeps the tickets
// already handed out valid.
struct TTicketRing {
    TTicketKey Current;
    TTicketKey Previous;
};

TTicketRing& Ring()
{
    static TTicketRing ring;
    return ring;
}

bool NewKey(TTicketKey& Key, std::time_t Now)
{
    if (RAND_bytes(Key.Name.data(), Key.Name.size()) != 1 || RAND_bytes(Key.Cipher.data(), Key.Cipher.size()) != 1 ||
        RAND_bytes(Key.Mac.data(), Key.Mac.size()) != 1)
        return false;
    Key.Made = Now;
    return true;
}

// Replaces the key that makes tickets once it has made them long enough;
// the one before goes, and with it every ticket older than twice that.
bool Rotate(std::time_t Now)
{
    TTicketRing& ring = Ring();
    if (ring.Current.Made != 0 && Now - ring.Current.Made < TicketKeyIssueSeconds)
        return true;
    TTicketKey next;
    if (!NewKey(next, Now))
        return false;
    ring.Previous = ring.Current;
    ring.Current = next;
    return true;
}

bool SetMacKey(EVP_MAC_CTX* Mac, TTicketKey& Key)
{
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY, Key.Mac.data(), Key.Mac.size()),
                           OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    return EVP_MAC_CTX_set_params(Mac, params) == 1;
}

// 1: the ticket is made or read with this key; 2: read, and a new one is
// handed out under the current key; 0: not one of ours (a full handshake);
// -1: failure.
int TicketKeyCallback(SSL*, unsigned char* Name, unsigned char* Iv, EVP_CIPHER_CTX* Cipher, EVP_MAC_CTX* Mac,
                      int Encrypt)
{
    const std::time_t now = std::time(nullptr);
    if (!Rotate(now))
        return -1;
    TTicketRing& ring = Ring();
    if (Encrypt) {
        TTicketKey& key = ring.Current;
        std::memcpy(Name, key.Name.data(), key.Name.size());
        if (RAND_bytes(Iv, EVP_MAX_IV_LENGTH) != 1 ||
            EVP_EncryptInit_ex(Cipher, EVP_aes_256_cbc(), nullptr, key.Cipher.data(), Iv) != 1 ||
            !SetMacKey(Mac, key))
            return -1;
        return 1;
    }
    for (TTicketKey* key : {&ring.Current, &ring.Previous}) {
        if (key->Made == 0 || std::memcmp(Name, key->Name.data(), key->Name.size()) != 0)
            continue;
        if (now - key->Made >= 2 * TicketKeyIssueSeconds)
            return 0;
        if (EVP_DecryptInit_ex(Cipher, EVP_aes_256_cbc(), nullptr, key->Cipher.data(), Iv) != 1 ||
            !SetMacKey(Mac, *key))
            return -1;
        return key == &ring.Current ? 1 : 2;
    }
    return 0;
}

int SelectProtocol(SSL* Ssl, const unsigned char** Out, unsigned char* OutLength, const unsigned char* Offered,
                   unsigned int OfferedLength, void*)
{
    if (SelectTlsAlpnChallenge(Ssl, Out, OutLength))
        return SSL_TLSEXT_ERR_OK;
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, OutLength, Protocols, sizeof Protocols, Offered, OfferedLength) !=
        OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK; // no protocol of ours: the client may still speak HTTP/1.1
    *Out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

} // namespace

void ApplyTlsServerSettings(SSL_CTX* Context)
{
    if (SSL_CTX_set_cipher_list(Context, Tls12Suites) != 1)
        throw ETlsException("TLS: " + TakeTlsErrorText());
    if (SSL_CTX_set1_groups_list(Context, Groups) != 1)
        throw ETlsException("TLS: " + TakeTlsErrorText());
    SSL_CTX_set_options(Context, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_COMPRESSION);
    // Tickets carry the sessions, so no session is kept per client here.
    SSL_CTX_set_session_cache_mode(Context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_timeout(Context, TicketKeyIssueSeconds);
    if (SSL_CTX_set_tlsext_ticket_key_evp_cb(Context, TicketKeyCallback) != 1)
        throw ETlsException("TLS: " + TakeTlsErrorText());
    SSL_CTX_set_alpn_select_cb(Context, SelectProtocol, nullptr);
    AnswerTlsAlpnChallenges(Context);
}
