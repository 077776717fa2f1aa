// SIGHUP: the settings file is read again and the keys after the eleven
// that it changed take effect without a restart; the eleven keep the
// window's controls as their store.
#include "app/AppBaseForm.h"
#include "acme/AcmeClient.h"
#include "app/HttpsPair.h"
#include "platform/sys/Language.h"

#include "platform/sys/IniFile.h"
#include "tracking/NicUpdate.h"
#include "tracking/PortMapper.h"

void TAppBaseForm::ReadSettingsAgain()
{
    std::vector<std::string> taken = FSettingsKeeper.Reload(*this, TIniFile(SettingsFileName));
    std::string keys;
    for (const std::string& key : taken)
        keys += (keys.empty() ? "" : ", ") + key;
    AppendLogLine(Say("Settings read again from {}: {}", "已重新读取设置文件 {}：{}",
                      {ProfileFilePath(SettingsFileName), keys.empty() ? Say("nothing changed", "没有改动") : keys}));
    ShowRoadStatus();
}

void TAppBaseForm::ApplyConnectionTimeout()
{
    HttpServer1->Timeout = Settings.Timeout;
    HttpsServer1->Timeout = Settings.Timeout;
}

// Connections open now keep what they were given.
void TAppBaseForm::ApplyKeepAlive()
{
    HttpServer1->PersistentConnections = Settings.KeepAlive == 1;
}

void TAppBaseForm::ApplyListing()
{
    HttpServer1->ListFolders = Settings.Listing;
    HttpsServer1->ListFolders = Settings.Listing;
}

void TAppBaseForm::ApplyAccessLog()
{
    if (ServerListening())
        OpenAccessLog();
}

// A new port or other files open afresh, as at a start; the same files
// are read again by the HTTPS port's own SIGHUP reading.
void TAppBaseForm::ApplyHttpsSettings()
{
    if (!ServerListening())
        return;
    const bool serving = HttpsServer1->SocketServer() && HttpsServer1->SocketServer()->State() == wsListening;
    const int port = Settings.HttpsPort();
    if (serving && port > 0 && HttpsServer1->Port() == std::to_string(port) &&
        FHttpsPair->CertFile() == TlsCertFileNamed() && FHttpsPair->KeyFile() == TlsKeyFileNamed())
        return;
    FHttpsPair->Stop();
    StartHttpsServer();
    ApplyPortMapping(); // the router forwards 443 to the new port
}

// The HTTPS port follows the certificates' settings, as it may wait for one.
void TAppBaseForm::ApplyCertificateSettings()
{
    StartCertificates();
    ApplyHttpsSettings();
}

void TAppBaseForm::RestartAddressUpdates()
{
    // Certificates name the update service's hosts unless acmehosts does.
    const std::string certified = Acme1->Hosts;
    TakeCertificateNames();
    if (Acme1->Hosts != certified)
        ApplyCertificateSettings();
    // A saved password this account cannot open is not sent as an empty one.
    if (SealedSettingUnopened("ddnspass") && Settings.DdnsPass.empty())
        return;
    NicUpdate1->Start();
}

void TAppBaseForm::ApplyPortMapping()
{
    if (!ServerListening())
        return;
    PortMapper1->Stop();
    StartPortMapping();
}
