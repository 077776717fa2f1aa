/*
 * Derives the HTTPS port in force and whether certificates are managed from the stored settings.
 */
#include "app/Settings.h"

#include "platform/net/AsciiText.h"

int TSettings::HttpsPort() const
{
    int port = 0;
    return TextToInt(Trim(TlsPort), port) ? port : Acme ? 443 : 0;
}

bool TSettings::ManagedCertificates() const
{
    return Acme && Trim(TlsCert).empty() && Trim(TlsKey).empty();
}
