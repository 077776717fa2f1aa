/*
 * Checks the key that signs ACME messages by rebuilding each expected value straight from OpenSSL
 * or from fixed vectors, so the class is never merely compared with itself. Tests that need a key
 * generate a fresh one, and no state passes between them. The public point read from the key's
 * handle leads to the expected JWK and thumbprint, while signatures and certificate requests are
 * verified against the same handle.
 */
#include "acme/AcmeKey.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// The public point as the key's own encoding has it: 04 || x || y.
std::string PublicPoint(const TAcmeKey& Key)
{
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself, so it must be copied out and
    // then released with OPENSSL_free.
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(Key.Handle(), &der);
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    // The DER of an uncompressed P-256 public key ends with the point, so its last 64 bytes are x
    // and y of 32 bytes each; the leading 04 is left out of the result.
    return bytes.substr(bytes.size() - 64);
}

} // namespace

TEST(AcmeKey, Base64UrlUsesTheUrlAlphabetWithoutPadding)
{
    // Lengths of one to four bytes cover each padding case: plain Base64 would give "Zg==" for "f"
    // and "Zm8=" for "fo". The bytes FB FF split into the six-bit values 62, 63 and 60, which are
    // "-", "_" and "8" in the URL alphabet.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff", "-_8"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Base64Url(bytes), text) << text;
}

TEST(AcmeKey, JwkAndThumbprintFollowRfc7638)
{
    TAcmeKey key = TAcmeKey::Generate();
    std::string point = PublicPoint(key);
    // RFC 7638 hashes exactly this text, with the members in alphabetical order and no blanks, so
    // Jwk must match it byte for byte or the thumbprint changes.
    std::string jwk = R"({"crv":"P-256","kty":"EC","x":")" + Base64Url(point.substr(0, 32)) + R"(","y":")" +
                      Base64Url(point.substr(32)) + R"("})";
    EXPECT_EQ(key.Jwk(), jwk);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(jwk.data()), jwk.size(), digest);
    EXPECT_EQ(key.Thumbprint(), Base64Url(std::string(reinterpret_cast<const char*>(digest), sizeof digest)));
    // The digest's 32 bytes are 256 bits, which take 43 characters of six bits without padding.
    EXPECT_EQ(key.Thumbprint().size(), 43u);
}

TEST(AcmeKey, PemRoundTripKeepsTheKeyAndOtherKeysAreRefused)
{
    TAcmeKey key = TAcmeKey::Generate();
    // Jwk holds only the public point, but equal points mean the same private key was read back.
    EXPECT_EQ(TAcmeKey::FromPem(key.Pem()).Jwk(), key.Jwk());
    EXPECT_NE(TAcmeKey::Generate().Jwk(), key.Jwk());
    EXPECT_THROW(TAcmeKey::FromPem("not a key"), EAcmeException);

    // This key is well-formed PEM, so unlike "not a key" it can only be turned down for its curve,
    // and the message must say so.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> other(EVP_EC_gen("P-384"), &EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), other.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // The data pointer leads into the BIO's own memory, so the BIO must live until the string
    // below has copied it.
    long length = BIO_get_mem_data(bio.get(), &data);
    try {
        TAcmeKey::FromPem(std::string(data, static_cast<std::size_t>(length)));
        FAIL() << "a P-384 key was taken";
    } catch (const EAcmeException& E) {
        EXPECT_EQ(E.Message, "The key is not an ECDSA P-256 key");
    }
}

TEST(AcmeKey, Es256SignatureIsRawRAndSVerifiableWithThePublicKey)
{
    TAcmeKey key = TAcmeKey::Generate();
    const std::string data = "eyJhbGciOiJFUzI1NiJ9.e30";
    for (int round = 0; round < 20; ++round) { // short r or s must still be 32 bytes each
        std::string raw = key.Sign(data);
        ASSERT_EQ(raw.size(), 64u);
        ECDSA_SIG* signature = ECDSA_SIG_new();
        // JWS signatures are r and s side by side, but EVP_DigestVerify expects DER, so the halves
        // are re-encoded. ECDSA_SIG_set0 takes ownership of both numbers; freeing the signature
        // frees them too.
        ECDSA_SIG_set0(signature, BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()), 32, nullptr),
                       BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()) + 32, 32, nullptr));
        unsigned char* der = nullptr;
        int length = i2d_ECDSA_SIG(signature, &der);
        ECDSA_SIG_free(signature);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        ASSERT_EQ(EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.Handle()), 1);
        EXPECT_EQ(EVP_DigestVerify(context.get(), der, static_cast<std::size_t>(length),
                                   reinterpret_cast<const unsigned char*>(data.data()), data.size()),
                  1);
        OPENSSL_free(der);
    }
}

TEST(AcmeKey, CertificateRequestNamesEveryHostAndIsSignedByTheKey)
{
    TAcmeKey key = TAcmeKey::Generate();
    std::string der = key.CertificateRequest({"home.example.net", "www.example.net"});
    // d2i_X509_REQ moves the pointer it is given past what it has read, so it gets a pointer of
    // its own.
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> request(d2i_X509_REQ(nullptr, &cursor, static_cast<long>(der.size())),
                                                                &X509_REQ_free);
    ASSERT_TRUE(request);
    EXPECT_EQ(X509_REQ_verify(request.get(), key.Handle()), 1);
    char common[256] = {};
    X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(request.get()), NID_commonName, common, sizeof common);
    EXPECT_STREQ(common, "home.example.net");
    // The stack is built for the caller, who frees it together with its extensions once the names
    // are collected.
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(request.get());
    std::vector<std::string> names;
    for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i) {
        X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
        if (OBJ_obj2nid(X509_EXTENSION_get_object(extension)) != NID_subject_alt_name)
            continue;
        auto* general = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(extension));
        for (int j = 0; j < sk_GENERAL_NAME_num(general); ++j) {
            GENERAL_NAME* name = sk_GENERAL_NAME_value(general, j);
            ASSERT_EQ(name->type, GEN_DNS);
            // An ASN.1 string carries its own length and need not end with a zero byte, so the
            // length is passed along.
            names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                               static_cast<std::size_t>(ASN1_STRING_length(name->d.dNSName)));
        }
        GENERAL_NAMES_free(general);
    }
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    EXPECT_EQ(names, (std::vector<std::string>{"home.example.net", "www.example.net"}));
    // With no host there is neither a common name nor an alternative name to ask for, so an empty
    // list throws.
    EXPECT_THROW(key.CertificateRequest({}), EAcmeException);
}
