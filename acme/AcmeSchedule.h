#pragma once
// When certificates are renewed and failed orders tried again, and the
// names a certificate may be asked for.

#include "acme/AcmeKey.h"

#include <ctime>
#include <string>
#include <vector>

// The wait in seconds before retry number Attempt (0 first): 1, 5, 15, 30,
// 60 minutes, then every 6 hours; LANTANA_RETRY_SECONDS replaces each.
int AcmeRetryDelay(int Attempt);

// A third of the certificate's lifetime before it ends.
std::time_t RenewalTime(const TCertificateInfo& Certificate);

// A Retry-After value (seconds, or an HTTP date) as seconds from Now;
// -1 when there is none or it cannot be read.
long RetryAfterSeconds(const std::string& Value, std::time_t Now);

// "45 s", "15 min", "6 h".
std::string DelayText(long Seconds);
// "2027-03-31", in UTC.
std::string DateText(std::time_t Time);

// An RFC 3339 time ("2027-03-31T12:00:00Z", fractions and offsets read);
// 0 when it cannot be read.
std::time_t ParseRfc3339(const std::string& Text);

// The certificate's name at the renewal information service (RFC 9773):
// its authority key identifier and serial number; empty without the key
// identifier.
std::string RenewalInfoName(const TCertificateInfo& Certificate);

// The names of a comma-separated list, blanks around them dropped, lower
// case, each once.
std::vector<std::string> SplitHostList(const std::string& Hosts);
// A DNS name that can be proven over http-01 and named as a file: letters,
// digits and hyphens in labels of 1 to 63, joined by dots.
bool IsCertifiableName(const std::string& Host);
