#pragma once
// The keys of the certificate authority's protocol: an ECDSA P-256 key
// that signs requests (ES256) and names the account by its thumbprint, and
// the requests for a certificate (CSR) signed with a key of the same kind.
// Everything comes from OpenSSL.

#include "platform/loop/Exception.h"

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using EVP_PKEY = struct evp_pkey_st;

class EAcmeException : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EAcmeException"; }
};

// Base64 with the URL-safe alphabet and no padding.
std::string Base64Url(std::string_view Bytes);

class TAcmeKey {
public:
    // A new key from the system's random source.
    static TAcmeKey Generate();
    // Throws EAcmeException when Pem holds no P-256 private key.
    static TAcmeKey FromPem(const std::string& Pem);

    // The private key, PEM (PKCS #8).
    std::string Pem() const;
    // The public key as a JSON Web Key, members in the order RFC 7638 hashes them.
    std::string Jwk() const;
    // RFC 7638: base64url of the SHA-256 of Jwk().
    std::string Thumbprint() const;
    // ES256: the raw 64-byte r || s signature of Data.
    std::string Sign(std::string_view Data) const;
    // A certificate request (DER) for Hosts, the first one its common name,
    // every one a DNS subjectAltName.
    std::string CertificateRequest(const std::vector<std::string>& Hosts) const;

    // The tls-alpn-01 answer (RFC 8737): a self-signed certificate (PEM)
    // for Host with this key, holding the SHA-256 of KeyAuthorization in
    // the critical acmeIdentifier extension.
    std::string TlsAlpnCertificate(const std::string& Host, const std::string& KeyAuthorization) const;

    EVP_PKEY* Handle() const { return FKey.get(); }

private:
    struct TFree {
        void operator()(EVP_PKEY* Key) const;
    };
    explicit TAcmeKey(EVP_PKEY* Key) : FKey(Key) {}
    std::unique_ptr<EVP_PKEY, TFree> FKey;
};

// What the program needs to know of a certificate it holds.
struct TCertificateInfo {
    std::time_t NotBefore = 0;
    std::time_t NotAfter = 0;
    std::string Serial;                 // hexadecimal
    std::vector<std::string> Names;     // its DNS subjectAltNames
    std::string AuthorityKeyId;         // raw bytes, for the renewal information's name
    std::string SerialBytes;            // raw DER integer content
};

// The first certificate of a PEM chain; false when there is none.
bool ReadCertificateInfo(const std::string& Pem, TCertificateInfo& Info);
