#pragma once
// The answers to the ACME tls-alpn-01 challenge (RFC 8737) for every HTTPS
// context of the process: a handshake that offers the protocol
// "acme-tls/1" for a name held here is given that name's certificate and
// the protocol; every other handshake goes on as before.

#include <string>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

// Replaces what Host had; throws ETlsException when the pair cannot be read.
void SetTlsAlpnChallenge(const std::string& Host, const std::string& CertPem, const std::string& KeyPem);
void ClearTlsAlpnChallenges();

// Called by ApplyTlsServerSettings.
void AnswerTlsAlpnChallenges(SSL_CTX* Context);
// For the protocol choice: true, with "acme-tls/1" in Out, when the
// handshake is a challenge's.
bool SelectTlsAlpnChallenge(SSL* Ssl, const unsigned char** Out, unsigned char* OutLength);
