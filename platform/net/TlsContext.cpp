// TLS contexts: the options every session of ours has, the server's pair,
// the client's trust.
#include "platform/net/TlsContext.h"
#include "platform/net/TlsServerSettings.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Never a prompt on the terminal for an encrypted key: it fails to load.
int NoPassphrase(char*, int, int, void*)
{
    return 0;
}

// A peer that ends the connection without close_notify ends it as TCP
// would: the protocols above carry their own lengths and ends.
// Renegotiation is refused; TLS 1.3 does without it.
SSL_CTX* NewContext(const SSL_METHOD* Method)
{
    SSL_CTX* context = SSL_CTX_new(Method);
    if (!context)
        throw ETlsException("TLS: " + TakeTlsErrorText());
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_default_passwd_cb(context, NoPassphrase);
    return context;
}

// Why the file cannot be opened for reading, "" when it can.
std::string UnreadableReason(const std::string& FileName)
{
    std::FILE* file = std::fopen(FileName.c_str(), "r");
    if (!file)
        return std::strerror(errno);
    std::fclose(file);
    return {};
}

std::string ReasonOrQueue(const std::string& FileName)
{
    std::string reason = UnreadableReason(FileName);
    if (!reason.empty()) {
        ERR_clear_error();
        return reason;
    }
    return TakeTlsErrorText();
}

struct TKeyFree {
    void operator()(EVP_PKEY* Key) const { EVP_PKEY_free(Key); }
};

std::unique_ptr<EVP_PKEY, TKeyFree> ReadKey(const std::string& KeyFile)
{
    std::FILE* file = std::fopen(KeyFile.c_str(), "r");
    if (!file)
        throw ETlsException("Unable to read the TLS key " + KeyFile + ": " + std::strerror(errno));
    ERR_clear_error();
    std::unique_ptr<EVP_PKEY, TKeyFree> key(PEM_read_PrivateKey(file, nullptr, NoPassphrase, nullptr));
    if (key) {
        std::fclose(file);
        return key;
    }
    // Tried with no passphrase, an encrypted key may fail for one reason or
    // another by chance: its own header tells.
    std::string reason = TakeTlsErrorText();
    std::rewind(file);
    char head[4096];
    std::string text(head, std::fread(head, 1, sizeof head, file));
    std::fclose(file);
    if (text.find("ENCRYPTED") != std::string::npos)
        reason = "it is protected by a passphrase; the server needs the key without one";
    else if (text.find("PRIVATE KEY-----") == std::string::npos)
        reason = "no PEM private key in it";
    throw ETlsException("Unable to read the TLS key " + KeyFile + ": " + reason);
}

} // namespace

// The first reason is the one nearest the cause.
std::string TakeTlsErrorText()
{
    unsigned long error = ERR_get_error();
    ERR_clear_error();
    if (error == 0)
        return "unknown TLS error";
    const char* reason = ERR_reason_error_string(error);
    return reason ? reason : "error " + std::to_string(ERR_GET_REASON(error));
}

void TTlsContextFree::operator()(SSL_CTX* Context) const
{
    SSL_CTX_free(Context);
}

std::shared_ptr<const TTlsServerContext> TTlsServerContext::Load(const std::string& CertFile,
                                                                 const std::string& KeyFile)
{
    TTlsClientContext context(NewContext(TLS_server_method()));
    ApplyTlsServerSettings(context.get());
    if (SSL_CTX_use_certificate_chain_file(context.get(), CertFile.c_str()) != 1)
        throw ETlsException("Unable to read the TLS certificate " + CertFile + ": " + ReasonOrQueue(CertFile));
    auto key = ReadKey(KeyFile);
    if (X509_check_private_key(SSL_CTX_get0_certificate(context.get()), key.get()) != 1) {
        ERR_clear_error();
        throw ETlsException("The TLS key " + KeyFile + " does not belong to the certificate " + CertFile);
    }
    if (SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1)
        throw ETlsException("Unable to use the TLS key " + KeyFile + ": " + TakeTlsErrorText());
    return std::shared_ptr<const TTlsServerContext>(new TTlsServerContext(context.release()));
}

std::shared_ptr<const TTlsServerContext> TTlsServerContext::ChallengesOnly()
{
    TTlsClientContext context(NewContext(TLS_server_method()));
    ApplyTlsServerSettings(context.get());
    return std::shared_ptr<const TTlsServerContext>(new TTlsServerContext(context.release()));
}

TTlsServerContext::~TTlsServerContext()
{
    SSL_CTX_free(FContext);
}

TTlsClientContext NewTlsClientContext(const std::string& CaFile)
{
    TTlsClientContext context(NewContext(TLS_client_method()));
    SSL_CTX_set_default_verify_paths(context.get());
    ERR_clear_error(); // a store folder that is absent is no failure
    if (!CaFile.empty() && SSL_CTX_load_verify_locations(context.get(), CaFile.c_str(), nullptr) != 1)
        throw ETlsException("unable to read the CA file " + CaFile + ": " + ReasonOrQueue(CaFile));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    return context;
}
