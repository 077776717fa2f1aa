#include "app/SettingsKeeper.h"

#include "app/AppBaseForm.h"
#include "app/SettingKeys.h"
#include "platform/DataProtection.h"
#include "platform/IniFile.h"

#include <algorithm>

namespace {

// No value can hold a line end, so this default tells a missing key.
const std::string Missing = "\n";

struct TFileText {
    bool Present;
    std::string Text;
};

TFileText FileText(const TIniFile& Ini, const char* Key)
{
    std::string text = Ini.ReadString(SettingsSection, Key, Missing);
    return text == Missing ? TFileText{false, {}} : TFileText{true, text};
}

} // namespace

void TSettingsKeeper::Load(TAppBaseForm& Form, const TIniFile& Ini)
{
    FRead.assign(SettingKeys.size(), {});
    for (std::size_t i = 0; i < SettingKeys.size(); ++i) {
        const TSettingKey& key = SettingKeys[i];
        TFileText now = FileText(Ini, key.Name);
        key.Take(Form, TKeyValue(Ini, key.Name));
        FRead[i] = {now.Present, now.Text, key.Held(Form)};
    }
}

std::vector<std::string> TSettingsKeeper::Reload(TAppBaseForm& Form, const TIniFile& Ini)
{
    std::vector<std::string> taken;
    std::vector<void (TAppBaseForm::*)()> applies;
    for (std::size_t i = 0; i < SettingKeys.size(); ++i) {
        const TSettingKey& key = SettingKeys[i];
        TFileText now = FileText(Ini, key.Name);
        if (now.Present == FRead[i].Present && now.Text == FRead[i].Text)
            continue;
        key.Take(Form, TKeyValue(Ini, key.Name));
        FRead[i] = {now.Present, now.Text, key.Held(Form)};
        taken.push_back(key.Name);
        if (key.Apply && std::find(applies.begin(), applies.end(), key.Apply) == applies.end())
            applies.push_back(key.Apply);
    }
    for (auto apply : applies)
        (Form.*apply)();
    return taken;
}

void TSettingsKeeper::Save(const TAppBaseForm& Form, TIniFile& Ini) const
{
    for (std::size_t i = 0; i < SettingKeys.size(); ++i) {
        const TSettingKey& key = SettingKeys[i];
        const TRead read = i < FRead.size() ? FRead[i] : TRead{};
        std::string held = key.Held(Form);
        TFileText now = FileText(Ini, key.Name);
        bool changed = held != read.Held;
        bool inTheClear = key.Secret && now.Present && !IsProtectedText(now.Text);
        bool neverHeld = !now.Present && !read.Present;
        if (changed || inTheClear || neverHeld)
            Ini.WriteString(SettingsSection, key.Name, key.Secret ? ProtectText(held) : held);
    }
}
