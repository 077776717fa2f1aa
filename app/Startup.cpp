// Start-up and shutdown: the settings file and the start-up entry.
#include "app/AppBaseForm.h"
#include "app/Defaults.h"

#include "outbox/MailQueue.h"
#include "platform/ui/Application.h"
#include "platform/sys/Autostart.h"
#include "platform/sys/DataProtection.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/SettingsFileName.h"
#include "platform/loop/SignalEvents.h"
#include "tracking/FreeDomainProviders.h"
#include "tracking/NicUpdate.h"
#include "tracking/PortMapper.h"
#include "tracking/RasMonitor.h"

#include <csignal>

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
    // Before the listeners that the start makes: their readings see the new values.
    FSettingsHangup = std::make_unique<TSignalListener>(
        SIGHUP, [this] { Application->CallHandler([this] { ReadSettingsAgain(); }); });
    // The command line's values serve this run only: the close does not save them.
    if (!Options.Port.empty())
        PortEdit->SetText(Options.Port);
    if (!Options.Root.empty())
        DocDirEdit->SetText(Options.Root);
    if (automincheckbox->Checked())
        SetWindowState(wsMinimized);
    ClientCountLabel->SetCaption("0");
    DisplayMemo->Lines().Clear();
    ShowRoadStatus();
    StartButtonClick(this);
    MailQueue1->LoadPending();
    StartCertificates();
    RestartAddressUpdates();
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
    Edit5->SetText(OpenSealedSetting("pass", ini.ReadString(SettingsSection, "pass", "")));
    ComboBox1->SetText(ini.ReadString(SettingsSection, "domain", FreeDomainProviders[0].Suffix));
    FSettingsKeeper.Load(*this, ini);
}

void TAppBaseForm::SaveSettings()
{
    TIniFile ini(SettingsFileName);
    if (Options.Root.empty() || HttpServer1->DocDir != Options.Root)
        ini.WriteString(SettingsSection, "DocDir", HttpServer1->DocDir);
    ini.WriteString(SettingsSection, "DefaultDoc", HttpServer1->DefaultDoc);
    if (Options.Port.empty() || HttpServer1->Port() != Options.Port)
        ini.WriteString(SettingsSection, "Port", HttpServer1->Port());
    ini.WriteInteger(SettingsSection, "DisplayHeader", DisplayHeaderCheckBox->Checked() ? 1 : 0);
    ini.WriteInteger(SettingsSection, "autorun", autoruncheckbox->Checked() ? 1 : 0);
    ini.WriteInteger(SettingsSection, "automin", automincheckbox->Checked() ? 1 : 0);
    ini.WriteString(SettingsSection, "dns", Edit1->Text());
    ini.WriteString(SettingsSection, "email", Edit2->Text());
    ini.WriteString(SettingsSection, "name", Edit4->Text());
    ini.WriteString(SettingsSection, "pass", SealedSettingText("pass", Edit5->Text()));
    ini.WriteString(SettingsSection, "domain", ComboBox1->Text());
    FSettingsKeeper.Save(Settings, ini);
}
