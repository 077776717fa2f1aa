#pragma once
// Certificates made by a test with openssl's command line: a CA of its own
// and a server certificate it signed, trusted through the CA file.

#include <string>

struct TTestCertificates {
    std::string CaFile;
    std::string CertFile;
    std::string KeyFile;
    std::string CaKeyFile;
};

// Made in Folder; the server certificate names "localhost" and 127.0.0.1
// (and CommonName in its subject). Throws std::runtime_error on failure.
TTestCertificates MakeTestCertificates(const std::string& Folder, const std::string& CommonName = "localhost");
