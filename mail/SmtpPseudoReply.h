#pragma once
// The reply told in place of a socket error that the server never answered.
// Apart from the reading of replies, which the fuzz target links alone.

#include <string>

namespace SmtpReply {

std::string WinsockPseudoReply(int Error);

} // namespace SmtpReply
