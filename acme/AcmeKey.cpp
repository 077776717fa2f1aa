/*
 * Wraps one P-256 private key and what is made with it: its PEM text, JWK and thumbprint, raw
 * signatures, a certificate request and a self-signed challenge certificate. A key comes in
 * through Generate or FromPem, and both settle the curve, so the other methods may count on
 * 32-byte coordinates. Jwk feeds Thumbprint, and Base64Url encodes the coordinates and the digest.
 * Where a checked OpenSSL call fails, the key's methods throw EAcmeException through Fail;
 * ReadCertificateInfo needs no key and answers a bad certificate with false instead.
 */
#include "acme/AcmeKey.h"

#include "platform/net/TlsContext.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// 256 bits: the width of x and y, and of each half of an ES256 signature, which is 64 bytes in
// all.
constexpr int CoordinateSize = 32;

// Lets a unique_ptr release the BIO on each way out, also when Fail throws.
struct TBioFree {
    void operator()(BIO* Bio) const { BIO_free(Bio); }
};
using TBio = std::unique_ptr<BIO, TBioFree>;

// Being noreturn, it lets callers use a checked value right after the test, without an else
// branch.
[[noreturn]] void Fail(const std::string& What)
{
    throw EAcmeException(What + ": " + TakeTlsErrorText());
}

// The pointer leads into the BIO's own buffer, so the text is copied out here, before the caller
// lets the BIO go.
std::string BioText(BIO* Bio)
{
    char* data = nullptr;
    long length = BIO_get_mem_data(Bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Gives a public coordinate as exactly 32 big-endian bytes. The fixed width matters: a number with
// a leading zero byte would otherwise come out as 31 bytes and change the JWK and its thumbprint.
std::string Coordinate(EVP_PKEY* Key, const char* Name)
{
    BIGNUM* number = nullptr;
    // As number is null, OpenSSL allocates the BIGNUM, and it is ours to free.
    if (EVP_PKEY_get_bn_param(Key, Name, &number) != 1)
        Fail("The account key has no public point");
    unsigned char bytes[CoordinateSize];
    // Fills up with zeros on the left, and returns -1 when the number needs more than 32 bytes.
    // The result is tested after BN_free, so a throw leaks nothing.
    int written = BN_bn2binpad(number, bytes, sizeof bytes);
    BN_free(number);
    if (written != CoordinateSize)
        Fail("The account key is not a P-256 key");
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// 0 stands for a missing time as well as an unreadable one; ReadCertificateInfo tests NotAfter for
// it.
std::time_t TimeOf(const ASN1_TIME* Time)
{
    std::tm parts {};
    if (!Time || ASN1_TIME_to_tm(Time, &parts) != 1)
        return 0;
    // The parts are in UTC; mktime would shift them by the local zone.
    return timegm(&parts);
}

} // namespace

// Three bytes become four characters; a tail of one byte gives two and a tail of two gives three.
// "M" becomes "TQ" and "Ma" becomes "TWE".
std::string Base64Url(std::string_view Bytes)
{
    static const char* const Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    // Rounds up to whole groups, so it is enough or slightly more: 32 bytes reserve 44 characters
    // and fill 43.
    text.reserve((Bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as a sum because Bytes.size() - 2 would wrap around for an input of fewer than two
    // bytes.
    for (; i + 2 < Bytes.size(); i += 3) {
        // Without the casts a byte from 0x80 up could be negative as a char, and its sign bits
        // would overwrite the neighbouring bytes.
        unsigned value = (static_cast<unsigned char>(Bytes[i]) << 16) | (static_cast<unsigned char>(Bytes[i + 1]) << 8) |
                         static_cast<unsigned char>(Bytes[i + 2]);
        text += Alphabet[(value >> 18) & 63];
        text += Alphabet[(value >> 12) & 63];
        text += Alphabet[(value >> 6) & 63];
        text += Alphabet[value & 63];
    }
    // None, one or two bytes are left here; with none, neither branch runs. The bits that no byte
    // supplies stay zero.
    if (i + 1 == Bytes.size()) {
        unsigned value = static_cast<unsigned char>(Bytes[i]) << 16;
        text += Alphabet[(value >> 18) & 63];
        text += Alphabet[(value >> 12) & 63];
    } else if (i + 2 == Bytes.size()) {
        unsigned value = (static_cast<unsigned char>(Bytes[i]) << 16) | (static_cast<unsigned char>(Bytes[i + 1]) << 8);
        text += Alphabet[(value >> 18) & 63];
        text += Alphabet[(value >> 12) & 63];
        text += Alphabet[(value >> 6) & 63];
    }
    return text;
}

// Defined here because the header just declares the key's struct and includes nothing of OpenSSL.
void TAcmeKey::TFree::operator()(EVP_PKEY* Key) const
{
    EVP_PKEY_free(Key);
}

TAcmeKey TAcmeKey::Generate()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        Fail("No key could be made");
    return TAcmeKey(key);
}

// Reads the key first and checks its kind afterwards; a key of another type or curve is refused
// here, before Jwk or Sign could meet it.
TAcmeKey TAcmeKey::FromPem(const std::string& Pem)
{
    // The BIO reads from Pem's memory without copying it, so Pem must stay unchanged while the BIO
    // is in use.
    TBio bio(BIO_new_mem_buf(Pem.data(), static_cast<int>(Pem.size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key)
        Fail("The key cannot be read");
    // Takes ownership before the checks, so the throw below frees the key.
    TAcmeKey result(key);
    char group[64] = {};
    // prime256v1 is OpenSSL's name for P-256. A mismatch need not leave an OpenSSL error behind,
    // so this throws without going through Fail.
    if (!EVP_PKEY_is_a(key, "EC") ||
        EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) != 1 ||
        std::string(group) != "prime256v1")
        throw EAcmeException("The key is not an ECDSA P-256 key");
    return result;
}

// No cipher is given, so the text holds the private key unencrypted and must be stored
// accordingly.
std::string TAcmeKey::Pem() const
{
    TBio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), FKey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        Fail("The key cannot be written");
    return BioText(bio.get());
}

// Put together by hand because Thumbprint hashes these exact bytes: a space, a further member or
// another order would give the account a different thumbprint. Each coordinate takes 43
// characters.
std::string TAcmeKey::Jwk() const
{
    return R"({"crv":"P-256","kty":"EC","x":")" + Base64Url(Coordinate(FKey.get(), OSSL_PKEY_PARAM_EC_PUB_X)) +
           R"(","y":")" + Base64Url(Coordinate(FKey.get(), OSSL_PKEY_PARAM_EC_PUB_Y)) + R"("})";
}

std::string TAcmeKey::Thumbprint() const
{
    std::string jwk = Jwk();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(jwk.data()), jwk.size(), digest);
    return Base64Url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// OpenSSL returns the signature as DER, a sequence of two integers of varying length, while ES256
// wants r and s side by side at a fixed width. So the DER is parsed and packed anew.
std::string TAcmeKey::Sign(std::string_view Data) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::size_t length = 0;
    // With a null buffer this signs nothing yet and sets length to the largest size the signature
    // can take.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, FKey.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(Data.data()),
                       Data.size()) != 1)
        Fail("The request cannot be signed");
    std::string der(length, '\0');
    // Sets length to the size really written, which can be smaller than the buffer; the parser
    // below therefore gets length and not der.size().
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &length,
                       reinterpret_cast<const unsigned char*>(Data.data()), Data.size()) != 1)
        Fail("The request cannot be signed");
    // d2i_ECDSA_SIG moves the pointer it is given, hence a separate cursor.
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length));
    if (!signature)
        Fail("The signature cannot be read");
    unsigned char raw[2 * CoordinateSize];
    // A short r or s is padded with zeros on the left, so s starts at byte 32 in each signature.
    // Both numbers belong to signature and must be copied before it is freed.
    bool sized = BN_bn2binpad(ECDSA_SIG_get0_r(signature), raw, CoordinateSize) == CoordinateSize &&
                 BN_bn2binpad(ECDSA_SIG_get0_s(signature), raw + CoordinateSize, CoordinateSize) == CoordinateSize;
    ECDSA_SIG_free(signature);
    if (!sized)
        Fail("The signature does not fit ES256");
    return std::string(reinterpret_cast<const char*>(raw), sizeof raw);
}

std::string TAcmeKey::CertificateRequest(const std::vector<std::string>& Hosts) const
{
    // The common name below is taken from Hosts[0], which must exist.
    if (Hosts.empty())
        throw EAcmeException("A certificate request needs a name");
    std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> request(X509_REQ_new(), &X509_REQ_free);
    if (!request || X509_REQ_set_version(request.get(), X509_REQ_VERSION_1) != 1)
        Fail("The certificate request cannot be made");
    // Points into the request, which keeps ownership; it must not be freed here.
    X509_NAME* subject = X509_REQ_get_subject_name(request.get());
    if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(Hosts[0].c_str()), -1, -1, 0) != 1)
        Fail("The name " + Hosts[0] + " cannot be requested");
    // Builds OpenSSL's text form of the extension: a.example and b.example give
    // "DNS:a.example,DNS:b.example".
    std::string names;
    for (const std::string& host : Hosts)
        names += (names.empty() ? "DNS:" : ",DNS:") + host;
    X509_EXTENSION* altNames = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, names.c_str());
    if (!altNames)
        Fail("The names " + names + " cannot be requested");
    // The request takes an encoded copy of the extensions, so the stack and altNames are freed
    // here in either case, and the result is tested after that.
    STACK_OF(X509_EXTENSION)* extensions = sk_X509_EXTENSION_new_null();
    sk_X509_EXTENSION_push(extensions, altNames);
    int added = X509_REQ_add_extensions(request.get(), extensions);
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    // The signature covers the extensions and the public key, so signing comes last. X509_REQ_sign
    // returns the signature's size, hence the test against 0.
    if (added != 1 || X509_REQ_set_pubkey(request.get(), FKey.get()) != 1 ||
        X509_REQ_sign(request.get(), FKey.get(), EVP_sha256()) <= 0)
        Fail("The certificate request cannot be signed");
    // The first call measures, the second writes. A negative length is turned into 0 for the
    // string's constructor and reported just below.
    int length = i2d_X509_REQ(request.get(), nullptr);
    std::string der(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(der.data());
    if (length <= 0 || i2d_X509_REQ(request.get(), &out) != length)
        Fail("The certificate request cannot be written");
    return der;
}

// Fills in the certificate piece by piece and signs it last, since the signature covers the names,
// dates, key and both extensions.
std::string TAcmeKey::TlsAlpnCertificate(const std::string& Host, const std::string& KeyAuthorization) const
{
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    unsigned char serial[16];
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_new(), &BN_free);
    // A random 128-bit serial number, valid from an hour ago, which allows for a checker whose
    // clock is behind, until seven days from now.
    if (!cert || !number || RAND_bytes(serial, sizeof serial) != 1 || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
        !BN_bin2bn(serial, sizeof serial, number.get()) ||
        !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get())) ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 86400))
        Fail("The challenge certificate cannot be made");
    // The same name is set as subject and issuer, as a self-signed certificate needs.
    X509_NAME* subject = X509_get_subject_name(cert.get());
    if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(Host.c_str()),
                                   -1, -1, 0) != 1 ||
        X509_set_issuer_name(cert.get(), subject) != 1)
        Fail("The name " + Host + " cannot be certified");
    X509_EXTENSION* altName = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, ("DNS:" + Host).c_str());
    // X509_add_ext stores a copy, so altName is still ours and is freed on both paths; freeing
    // null does nothing.
    if (!altName || X509_add_ext(cert.get(), altName, -1) != 1) {
        X509_EXTENSION_free(altName);
        Fail("The name " + Host + " cannot be certified");
    }
    X509_EXTENSION_free(altName);
    // The extension's value is the DER of an OCTET STRING of the digest.
    unsigned char value[2 + SHA256_DIGEST_LENGTH] = {0x04, SHA256_DIGEST_LENGTH};
    // Goes right behind the tag 0x04 and the length 32, filling value's 34 bytes.
    SHA256(reinterpret_cast<const unsigned char*>(KeyAuthorization.data()), KeyAuthorization.size(), value + 2);
    // The 1 accepts just the dotted number, so nothing depends on OpenSSL having a name for it.
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> identifier(OBJ_txt2obj("1.3.6.1.5.5.7.1.31", 1),
                                                                         &ASN1_OBJECT_free);
    std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> content(ASN1_OCTET_STRING_new(),
                                                                                  &ASN1_OCTET_STRING_free);
    if (!identifier || !content || ASN1_OCTET_STRING_set(content.get(), value, sizeof value) != 1)
        Fail("The challenge certificate cannot be made");
    // The argument 1 marks the extension critical.
    X509_EXTENSION* acmeIdentifier = X509_EXTENSION_create_by_OBJ(nullptr, identifier.get(), 1, content.get());
    const bool added = acmeIdentifier && X509_add_ext(cert.get(), acmeIdentifier, -1) == 1;
    X509_EXTENSION_free(acmeIdentifier);
    if (!added || X509_set_pubkey(cert.get(), FKey.get()) != 1 || X509_sign(cert.get(), FKey.get(), EVP_sha256()) <= 0)
        Fail("The challenge certificate cannot be signed");
    TBio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1)
        Fail("The challenge certificate cannot be written");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Clears Info first, so a failed read leaves no values of an earlier certificate behind.
bool ReadCertificateInfo(const std::string& Pem, TCertificateInfo& Info)
{
    Info = {};
    TBio bio(BIO_new_mem_buf(Pem.data(), static_cast<int>(Pem.size())));
    std::unique_ptr<X509, decltype(&X509_free)> cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)
                                                         : nullptr,
                                                     &X509_free);
    if (!cert) {
        // The text is dropped on purpose: PEM without a certificate is an answer here, not an
        // error to throw.
        TakeTlsErrorText();
        return false;
    }
    Info.NotBefore = TimeOf(X509_get0_notBefore(cert.get()));
    Info.NotAfter = TimeOf(X509_get0_notAfter(cert.get()));
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.get());
    Info.SerialBytes.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                            static_cast<std::size_t>(ASN1_STRING_length(serial)));
    // OpenSSL keeps the magnitude; DER puts a zero before a high bit.
    if (!Info.SerialBytes.empty() && (static_cast<unsigned char>(Info.SerialBytes[0]) & 0x80))
        Info.SerialBytes.insert(Info.SerialBytes.begin(), '\0');
    // BN_bn2hex allocates the text, which has to go back through OPENSSL_free.
    if (BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr)) {
        char* hex = BN_bn2hex(number);
        Info.Serial = hex ? hex : "";
        OPENSSL_free(hex);
        BN_free(number);
    }
    // Null when the certificate lacks the extension; AuthorityKeyId then stays empty, and
    // RenewalInfoName returns an empty name.
    if (const ASN1_OCTET_STRING* keyId = X509_get0_authority_key_id(cert.get()))
        Info.AuthorityKeyId.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(keyId)),
                                   static_cast<std::size_t>(ASN1_STRING_length(keyId)));
    // Decoded into a list that is ours to free; null without the extension, which the loop's
    // condition allows for.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        // Other kinds, such as IP addresses, are passed over. The length is given because these
        // strings need not end in a zero byte.
        if (name->type == GEN_DNS)
            Info.Names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                                    static_cast<std::size_t>(ASN1_STRING_length(name->d.dNSName)));
    }
    GENERAL_NAMES_free(names);
    // A certificate whose end cannot be read counts as a failure, though the other fields are
    // filled by then.
    return Info.NotAfter != 0;
}
