#pragma once
// The program's own settings, the keys after the eleven, each with its one
// default: what a first run and a missing key get. The eleven keep the
// window's controls as their store.

#include "server/HttpServer.h"

#include <string>

struct TSettings {
    // "timeout": seconds a visitor may keep a connection without progress, 0 for no limit.
    int Timeout = THttpServer::DefaultTimeout;
    // The relay of the mail copies; no host: the direct road to the owner's
    // mail exchanger.
    std::string SmtpHost;
    std::string SmtpPort = "587"; // a relay's submission port
    std::string SmtpTls = "starttls";
    std::string SmtpUser;
    std::string SmtpPass;
    // One file of extra trusted certificates for the relay, the address
    // updates and the authority.
    std::string CaFile;
    // The "nic/update" road beside the provider's form.
    std::string DdnsUrl;
    std::string DdnsHost;
    std::string DdnsUser;
    std::string DdnsPass;
    std::string IpCheckUrl;
    // The HTTPS port as the file has it (see HttpsPort), and its
    // certificate chain and key (PEM).
    std::string TlsPort;
    std::string TlsCert;
    std::string TlsKey;
    // The access log's path (a relative one in the state folder), empty (or
    // "-") for none.
    std::string AccessLog;
    // Folders without their default document are listed.
    bool Listing = false;
    // Certificates are obtained and renewed by the program from the
    // authority's directory, for the names of AcmeHosts (empty: those of
    // DdnsHost); a pair set by hand wins.
    bool Acme = false;
    std::string AcmeUrl = "https://acme-v02.api.letsencrypt.org/directory";
    std::string AcmeEmail;
    std::string AcmeHosts;
    // The router is asked to forward the ports.
    bool PortMap = false;
    // 1 lets a plain connection carry more than one request.
    int KeepAlive = 0;

    // The HTTPS port in force, 0 for none: TlsPort, or while it is empty (or
    // not a number) the standard port when certificates are managed, so that
    // turning acme on or off moves the default with it.
    int HttpsPort() const;
    // Acme is on and no pair is set by hand.
    bool ManagedCertificates() const;
};
