#pragma once
// What every server context of ours offers, whatever the machine's OpenSSL
// configuration says: TLS 1.2 with forward-secret AEAD suites only, in the
// server's order, TLS 1.3 as OpenSSL has it, the groups a browser expects,
// the application protocols by ALPN, and stateless session tickets whose
// key is replaced twice a day.

using SSL_CTX = struct ssl_ctx_st;

// Throws ETlsException when OpenSSL refuses one of them.
void ApplyTlsServerSettings(SSL_CTX* Context);

// How long a ticket key makes new tickets; it is accepted as long again.
constexpr long TicketKeyIssueSeconds = 12 * 60 * 60;
