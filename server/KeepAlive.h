#pragma once
// When a connection carries more than one request: the client's wish, as
// its version and Connection header tell it, and the line that answers it.

#include <string>
#include <string_view>

// A connection serves at most this many requests, the last one closing it.
constexpr int MaxRequestsPerConnection = 1000;

// HTTP/1.1 unless a "close" token; HTTP/1.0 only with a "keep-alive" token.
bool ClientKeepsConnection(const std::string& Version, const std::string& ConnectionValue);

// The header line that ends an answer's head before the empty line:
// "Connection: close", "Connection: keep-alive" for HTTP/1.0 kept open,
// nothing for HTTP/1.1 kept open (its default).
std::string ConnectionLine(bool KeepOpen, const std::string& Version);

// A prepared answer (status line, header lines, empty line, body) leaves
// the connection open only when its length is given and it does not say
// that the connection closes.
bool PreparedAnswerKeepsConnection(std::string_view Head);
