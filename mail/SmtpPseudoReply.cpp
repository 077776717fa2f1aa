#include "mail/SmtpPseudoReply.h"

#include "platform/net/WSocket.h"

namespace SmtpReply {

std::string WinsockPseudoReply(int Error)
{
    return "500 " + SocketErrorDesc(Error) + " (Winsock error #" + std::to_string(Error) + ")";
}

} // namespace SmtpReply
