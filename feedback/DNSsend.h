#pragma once
// TDNSSend: asks one DNS server one question over UDP and renders the
// answer records that match it as text lines. LookupMailHosts: the mail
// exchangers of a domain, best first.

#include "platform/loop/Component.h"
#include "platform/loop/Exception.h"
#include "platform/loop/HandleWatch.h"
#include "platform/net/UdpBlockSocket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

LANTANA_EXCEPTION(EDNSException, Exception);

class TTimer;

class TDNSSend : public TObject {
public:
    TDNSSend();
    ~TDNSSend() override;

    // Fills Results with one line per answer record for Name and QueryType,
    // in answer order. False, with Results empty, on any failure.
    bool Query(const std::string& Name, std::uint16_t QueryType, std::vector<std::string>& Results);

    std::int32_t ReplyTimeout = 15000; // milliseconds
    std::string DnsServer = "localhost";
    std::int32_t ResultCode = 0;
    std::string MessageBuffer;
    std::unique_ptr<TUDPBlockSocket> UdpSocket;

private:
    bool ReceiveAnswer(const std::string& QueryId);
};

// Clears Hosts and fills it with the mail exchangers of Domain, lowest
// preference first. False exactly when the query fails.
bool LookupMailHosts(const std::string& DnsServer, const std::string& Domain, std::vector<std::string>& Hosts);

// The hosts of MX answer lines ("preference,host"), lowest preference
// first, equal ones by name without regard to case.
std::vector<std::string> MailHostsBestFirst(std::vector<std::string> Lines);

// The lookup of LookupMailHosts (the same query, datagram, time limit and
// results) as events of the loop: Start sends the query and returns at
// once; OnDone tells the outcome once, from the loop.
class TMailHostLookup : public THandleWatch {
public:
    TMailHostLookup();
    ~TMailHostLookup() override;

    std::int32_t ReplyTimeout = 15000; // milliseconds
    // Found is false exactly when the query failed; Hosts best first. The
    // handler may destroy the lookup.
    std::function<void(bool Found, const std::vector<std::string>& Hosts)> OnDone;

    void Start(const std::string& DnsServer, const std::string& Domain);

private:
    void Readable() override;
    void Writable() override {}
    void Finish(bool Found);

    std::unique_ptr<TUDPBlockSocket> FSocket;
    std::unique_ptr<TTimer> FTimer;
    std::string FAskedName;
    std::string FQueryId;
    std::vector<std::string> FHosts;
};

// The wire format (RFC 1035, 4.1). Reading never leaves Message: missing
// bytes read as 0, and every reading ends on any input.
namespace DnsCodec {

constexpr std::uint16_t TypeMX = 15;
constexpr std::uint16_t ClassIN = 1;

std::string Encode16(std::uint16_t Value);
std::uint16_t Decode16(const std::string& Message, std::size_t Offset);

// Labels as length-prefixed bytes, then a zero byte; "ab.c" gives 2 a b 1 c 0.
std::string EncodeName(const std::string& Name);
// False for a name that EncodeName cannot write as a valid name: an empty
// label before a "." or a label longer than 63 bytes.
bool IsEncodableName(const std::string& Name);

// A query header with a fresh random ID from 0 to 32766, RD set, one question.
std::string BuildHeader();
std::string BuildQuestion(const std::string& Name, std::uint16_t QueryType);

// The name at Position, labels joined by "."; Position moves past the name
// as stored there (a compression pointer counts two bytes).
std::string ReadName(const std::string& Message, std::size_t& Position);
// Moves Position past one question entry without reading it.
void SkipQuestion(const std::string& Message, std::size_t& Position);
// One resource record rendered as text, or "" unless it is of AskedType for
// AskedName; Position moves to the next record by RDLENGTH alone.
std::string ReadRecord(const std::string& Message, std::size_t& Position,
                       const std::string& AskedName, std::uint16_t AskedType);

// The answer lines of an answer to AskedName and AskedType, as Query
// gives them. False for an answer too short to have a response code, or
// one whose code (then in ResultCode) is not 0.
bool DecodeAnswer(const std::string& Message, const std::string& AskedName, std::uint16_t AskedType,
                  std::int32_t& ResultCode, std::vector<std::string>& Results);

bool IsDottedIPv4(const std::string& Text);
// "1.2.3.4" gives "4.3.2.1".
std::string ReverseDottedParts(const std::string& Text);

} // namespace DnsCodec
