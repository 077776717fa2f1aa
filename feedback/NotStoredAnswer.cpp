#include "feedback/NotStoredAnswer.h"

std::string NotStoredAnswer(const std::string& Version)
{
    const std::string body = "<HTML><HEAD><TITLE>503 Service Unavailable</TITLE></HEAD><BODY>"
                             "<H1>503 Service Unavailable</H1></BODY></HTML>\r\n";
    return Version + " 503 Service Unavailable\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
