// Start-up and shutdown: the settings file and the start-up entry.
#include "app/AppBaseForm.h"
#include "app/Defaults.h"

#include "app/MailRelayForm.h"
#include "feedback/MailQueue.h"
#include "platform/AsciiText.h"
#include "platform/Application.h"
#include "platform/Autostart.h"
#include "platform/DataProtection.h"
#include "platform/IniFile.h"
#include "platform/SettingsFileName.h"
#include "tracking/FreeDomainProviders.h"
#include "tracking/NicUpdate.h"
#include "tracking/PortMapper.h"
#include "tracking/RasMonitor.h"

void TAppBaseForm::FormCreate(TObject*)
{
    Application->OnMinimize = Bind(this, &TAppBaseForm::N2Click);
    Application->SetHintColor(clLime);
    SettingsFileName = Options.Config.empty() ? SettingsFileNameOf(ExeName) : Options.Config;
    // Without the link service the site is still served: the error is
    // reported and start-up goes on.
    try {
        ras->SetEnabled(true);
    } catch (const std::exception& E) {
        Application->HandleException(E);
    }
    LoadSettings();
    KeepPrivateWhenSealed(ProfileFilePath(SettingsFileName));
    // The command line's values run now and are saved at close like typed ones.
    if (!Options.Port.empty())
        PortEdit->SetText(Options.Port);
    if (!Options.Root.empty())
        DocDirEdit->SetText(Options.Root);
    if (automincheckbox->Checked())
        SetWindowState(wsMinimized);
    ClientCountLabel->SetCaption("0");
    DisplayMemo->Lines().Clear();
    StartButtonClick(this);
    MailQueue1->LoadPending();
    NicUpdate1->Start();
}

void TAppBaseForm::FormClose(TObject*, TCloseAction&)
{
    SaveSettings();
    // A site with a settings file of its own starts with that file, and its
    // entry stands beside the others.
    std::string valueName = AutorunValueName;
    std::vector<std::string> arguments;
    if (!Options.Config.empty()) {
        valueName = XJustOne1->MutexName;
        arguments = {"--config", Options.Config};
    }
    if (autoruncheckbox->Checked())
        SetAutostartEntry(valueName, ExeName, arguments);
    else
        RemoveAutostartEntry(valueName);
    // The window goes now: copies not yet sent wait in the outbox.
    MailQueue1->Stop();
    // No router keeps forwarding to a program that has gone.
    PortMapper1->StopAndWait();
}

void TAppBaseForm::LoadSettings()
{
    TIniFile ini(SettingsFileName);
    DocDirEdit->SetText(ini.ReadString(SettingsSection, "DocDir", DefaultSiteFolder()));
    DefaultDocEdit->SetText(ini.ReadString(SettingsSection, "DefaultDoc", DefaultDocument));
    PortEdit->SetText(ini.ReadString(SettingsSection, "Port", DefaultPort));
    DisplayHeaderCheckBox->SetChecked(ini.ReadInteger(SettingsSection, "DisplayHeader", 0) != 0);
    autoruncheckbox->SetChecked(ini.ReadInteger(SettingsSection, "autorun", 0) != 0);
    automincheckbox->SetChecked(ini.ReadInteger(SettingsSection, "automin", 0) != 0);
    Edit1->SetText(ini.ReadString(SettingsSection, "dns", DefaultDnsServer));
    Edit2->SetText(ini.ReadString(SettingsSection, "email", DefaultOwnerMailbox));
    Edit4->SetText(ini.ReadString(SettingsSection, "name", ""));
    Edit5->SetText(UnprotectText(ini.ReadString(SettingsSection, "pass", "")));
    ComboBox1->SetText(ini.ReadString(SettingsSection, "domain", FreeDomainProviders[0].Suffix));
    ConnectionTimeout = ini.ReadInteger(SettingsSection, "timeout", DefaultConnectionTimeout);
    if (ConnectionTimeout < 0)
        ConnectionTimeout = DefaultConnectionTimeout; // only 0 turns the limits off
    MailRelayForm1->SmtpHostEdit->SetText(Trim(ini.ReadString(SettingsSection, "smtphost", "")));
    MailRelayForm1->SmtpPortEdit->SetText(ini.ReadString(SettingsSection, "smtpport", DefaultSmtpPort));
    // A mode not known here keeps TLS on rather than guess that it may be off.
    std::string tls = LowerCase(Trim(ini.ReadString(SettingsSection, "smtptls", "starttls")));
    MailRelayForm1->SmtpTlsComboBox->SetText(tls == "tls" || tls == "none" ? tls : "starttls");
    MailRelayForm1->SmtpUserEdit->SetText(ini.ReadString(SettingsSection, "smtpuser", ""));
    MailRelayForm1->SmtpPassEdit->SetText(UnprotectText(ini.ReadString(SettingsSection, "smtppass", "")));
    // One file of extra trusted certificates for the relay and the address updates.
    MailRelayForm1->CaFileEdit->SetText(ini.ReadString(SettingsSection, "cafile", ""));
    NicUpdate1->CaFile = MailRelayForm1->CaFileEdit->Text(); // also when the text was already this one
    NicUpdate1->Url = ini.ReadString(SettingsSection, "ddnsurl", "");
    NicUpdate1->Hosts = ini.ReadString(SettingsSection, "ddnshost", "");
    NicUpdate1->User = ini.ReadString(SettingsSection, "ddnsuser", "");
    NicUpdate1->Password = UnprotectText(ini.ReadString(SettingsSection, "ddnspass", ""));
    NicUpdate1->IpCheckUrl = ini.ReadString(SettingsSection, "ipcheckurl", "");
    TlsPort = ini.ReadInteger(SettingsSection, "tlsport", 0);
    TlsCertFile = ini.ReadString(SettingsSection, "tlscert", "");
    TlsKeyFile = ini.ReadString(SettingsSection, "tlskey", "");
    AccessLogSetting = ini.ReadString(SettingsSection, "accesslog", "");
    PortMapping = SameText(Trim(ini.ReadString(SettingsSection, "portmap", "off")), "on");
    KeepAlive = ini.ReadInteger(SettingsSection, "keepalive", 0) == 1 ? 1 : 0;
}

void TAppBaseForm::SaveSettings()
{
    TIniFile ini(SettingsFileName);
    ini.WriteString(SettingsSection, "DocDir", HttpServer1->DocDir);
    ini.WriteString(SettingsSection, "DefaultDoc", HttpServer1->DefaultDoc);
    ini.WriteString(SettingsSection, "Port", HttpServer1->Port());
    ini.WriteInteger(SettingsSection, "DisplayHeader", DisplayHeaderCheckBox->Checked() ? 1 : 0);
    ini.WriteInteger(SettingsSection, "autorun", autoruncheckbox->Checked() ? 1 : 0);
    ini.WriteInteger(SettingsSection, "automin", automincheckbox->Checked() ? 1 : 0);
    ini.WriteString(SettingsSection, "dns", Edit1->Text());
    ini.WriteString(SettingsSection, "email", Edit2->Text());
    ini.WriteString(SettingsSection, "name", Edit4->Text());
    ini.WriteString(SettingsSection, "pass", ProtectText(Edit5->Text()));
    ini.WriteString(SettingsSection, "domain", ComboBox1->Text());
    ini.WriteInteger(SettingsSection, "timeout", ConnectionTimeout);
    ini.WriteString(SettingsSection, "smtphost", MailRelayForm1->SmtpHostEdit->Text());
    ini.WriteString(SettingsSection, "smtpport", MailRelayForm1->SmtpPortEdit->Text());
    ini.WriteString(SettingsSection, "smtptls", MailRelayForm1->SmtpTlsComboBox->Text());
    ini.WriteString(SettingsSection, "smtpuser", MailRelayForm1->SmtpUserEdit->Text());
    ini.WriteString(SettingsSection, "smtppass", ProtectText(MailRelayForm1->SmtpPassEdit->Text()));
    ini.WriteString(SettingsSection, "cafile", MailRelayForm1->CaFileEdit->Text());
    ini.WriteString(SettingsSection, "ddnsurl", NicUpdate1->Url);
    ini.WriteString(SettingsSection, "ddnshost", NicUpdate1->Hosts);
    ini.WriteString(SettingsSection, "ddnsuser", NicUpdate1->User);
    ini.WriteString(SettingsSection, "ddnspass", ProtectText(NicUpdate1->Password));
    ini.WriteString(SettingsSection, "ipcheckurl", NicUpdate1->IpCheckUrl);
    ini.WriteInteger(SettingsSection, "tlsport", TlsPort);
    ini.WriteString(SettingsSection, "tlscert", TlsCertFile);
    ini.WriteString(SettingsSection, "tlskey", TlsKeyFile);
    ini.WriteString(SettingsSection, "accesslog", AccessLogSetting);
    ini.WriteString(SettingsSection, "portmap", PortMapping ? "on" : "off");
    ini.WriteInteger(SettingsSection, "keepalive", KeepAlive);
}
