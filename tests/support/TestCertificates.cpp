/*
 * Runs openssl in steps that build on each other: a self-signed CA, then a server key with its
 * signing request, then the certificate the CA issues for it. A failing step throws and ends the
 * sequence.
 */
#include "tests/support/TestCertificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace {

void Run(const std::string& Command)
{
    if (std::system((Command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + Command);
}

} // namespace

TTestCertificates MakeTestCertificates(const std::string& Folder, const std::string& CommonName)
{
    TTestCertificates made{Folder + "/ca.pem", Folder + "/server.pem", Folder + "/server.key", Folder + "/ca.key"};
    const std::string newKey = "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    const std::string extensions = Folder + "/server.ext";
    // Passed at signing, because openssl x509 -req does not by default take extensions from the
    // request. Clients check the host against these names.
    std::ofstream(extensions) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    Run(newKey + "-x509 -days 2 -subj '/CN=Lantana test CA' -keyout " + made.CaKeyFile + " -out " + made.CaFile);
    Run(newKey + "-subj '/CN=" + CommonName + "' -keyout " + made.KeyFile + " -out " + Folder + "/server.csr");
    Run("openssl x509 -req -days 2 -in " + Folder + "/server.csr -CA " + made.CaFile + " -CAkey " + made.CaKeyFile
        + " -CAcreateserial -extfile " + extensions + " -out " + made.CertFile);
    return made;
}
