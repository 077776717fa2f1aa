// Message-IDs and the domain part of a mailbox.
#include "mail/SmtpProt.h"

#include "platform/net/AsciiText.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/random.h>

std::string MailDomainOf(const std::string& Mailbox)
{
    std::string mailbox = Trim(LowerCase(Mailbox));
    std::size_t at = mailbox.rfind('@');
    return Trim(at == std::string::npos ? std::string() : mailbox.substr(at + 1));
}

std::string NewMessageId(const std::string& Domain)
{
    unsigned char random[12] = {};
    std::size_t filled = 0;
    while (filled < sizeof random) {
        ssize_t n = ::getrandom(random + filled, sizeof random - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw SmtpException("No random bytes for a Message-ID");
        filled += static_cast<std::size_t>(n);
    }
    std::string unique = std::to_string(std::time(nullptr)) + ".";
    char hex[3];
    for (unsigned char byte : random) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        unique += hex;
    }
    bool hostName = !Domain.empty() && Domain.front() != '.' && Domain.back() != '.';
    for (char c : Domain)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'))
            hostName = false;
    return "<" + unique + "@" + (hostName ? Domain : std::string("localhost")) + ">";
}
