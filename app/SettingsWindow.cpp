// The settings window: opened with the program's values, its OK checks
// them and applies the accepted ones at once, as SIGHUP applies the file;
// the close saves them as changed by the program.
#include "app/AppBaseForm.h"

#include "app/SettingChecks.h"
#include "app/SettingKeys.h"
#include "app/SettingsForm.h"
#include "platform/net/AsciiText.h"
#include "platform/sys/Language.h"
#include "platform/sys/Paths.h"
#include "platform/sys/Shell.h"

void TAppBaseForm::SettingsButtonClick(TObject*)
{
    OpenSettings(nullptr);
}

void TAppBaseForm::MailRelayButtonClick(TObject*)
{
    OpenSettings(SettingsForm1->MailPage);
}

void TAppBaseForm::OpenSettings(TTabSheet* Page)
{
    if (!SettingsForm1->Visible()) {
        TSettingTexts texts;
        for (const TSettingKey& key : SettingKeys)
            texts[key.Name] = key.Held(Settings);
        SettingsForm1->ShowValues(texts);
        ShowRoadStatus();
    }
    if (Page)
        SettingsForm1->SettingsPages->SetActivePage(Page);
    SettingsForm1->Show();
}

bool TAppBaseForm::SettingsForm1Accept()
{
    TSettingTexts values = SettingsForm1->Values();
    std::map<std::string, std::string> problems = SettingProblems(values, PortEdit->Text());
    SettingsForm1->ShowProblems(problems);
    if (!problems.empty())
        return false;
    std::vector<std::string> taken = TSettingsKeeper::Change(*this, values);
    if (!taken.empty()) {
        std::string keys;
        for (const std::string& key : taken)
            keys += (keys.empty() ? "" : ", ") + key;
        AppendLogLine(Say("Settings changed in the window: {}", "已在设置窗口中修改：{}", {keys}));
    }
    ShowRoadStatus();
    return true;
}

// The folder of the file on the page: a bare name lies in the state folder.
void TAppBaseForm::OpenLogFolderButtonClick(TObject*)
{
    std::string file = Trim(SettingsForm1->AccessLogEdit->Text());
    std::string folder = file.empty() || file[0] != '/' ? StateDirectory() + "/" : file.substr(0, file.rfind('/') + 1);
    ShellOpen("file://" + folder);
}
