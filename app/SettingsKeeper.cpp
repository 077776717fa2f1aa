#include "app/SettingsKeeper.h"

#include "app/AppBaseForm.h"
#include "app/SettingKeys.h"
#include "platform/sys/DataProtection.h"
#include "platform/sys/IniFile.h"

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

TKeyValue ValueOf(const TSettingKey& Key, const TFileText& Text)
{
    return TKeyValue(Text.Present, Text.Text, Key.Default());
}

using TApplies = std::vector<void (TAppBaseForm::*)()>;

void AddApply(TApplies& Applies, const TSettingKey& Key)
{
    if (Key.Apply && std::find(Applies.begin(), Applies.end(), Key.Apply) == Applies.end())
        Applies.push_back(Key.Apply);
}

void RunApplies(TAppBaseForm& Form, const TApplies& Applies)
{
    for (auto apply : Applies)
        (Form.*apply)();
}

} // namespace

void TSettingsKeeper::Load(TAppBaseForm& Form, const TIniFile& Ini)
{
    FRead.assign(SettingKeys.size(), {});
    for (std::size_t i = 0; i < SettingKeys.size(); ++i) {
        const TSettingKey& key = SettingKeys[i];
        TFileText now = FileText(Ini, key.Name);
        key.Take(Form, ValueOf(key, now));
        FRead[i] = {now.Present, now.Text, key.Held(Form.Settings)};
    }
}

std::vector<std::string> TSettingsKeeper::Reload(TAppBaseForm& Form, const TIniFile& Ini)
{
    std::vector<std::string> taken;
    TApplies applies;
    for (std::size_t i = 0; i < SettingKeys.size(); ++i) {
        const TSettingKey& key = SettingKeys[i];
        TFileText now = FileText(Ini, key.Name);
        if (now.Present == FRead[i].Present && now.Text == FRead[i].Text)
            continue;
        key.Take(Form, ValueOf(key, now));
        FRead[i] = {now.Present, now.Text, key.Held(Form.Settings)};
        taken.push_back(key.Name);
        AddApply(applies, key);
    }
    RunApplies(Form, applies);
    return taken;
}

std::vector<std::string> TSettingsKeeper::Change(TAppBaseForm& Form, const TSettingTexts& Texts)
{
    // Taken as the file would hold them: a secret sealed.
    TSettingTexts stored = Texts;
    for (const TSettingKey& key : SettingKeys)
        if (key.Secret && stored.count(key.Name))
            stored[key.Name] = ProtectText(stored[key.Name]);
    std::vector<std::string> taken;
    TApplies applies;
    for (const TSettingKey& key : SettingKeys) {
        auto text = Texts.find(key.Name);
        if (text == Texts.end() || text->second == key.Held(Form.Settings))
            continue;
        key.Take(Form, ValueOf(key, {true, stored[key.Name]}));
        taken.push_back(key.Name);
        AddApply(applies, key);
    }
    RunApplies(Form, applies);
    return taken;
}

void TSettingsKeeper::Save(const TSettings& Settings, TIniFile& Ini) const
{
    for (std::size_t i = 0; i < SettingKeys.size(); ++i) {
        const TSettingKey& key = SettingKeys[i];
        const TRead read = i < FRead.size() ? FRead[i] : TRead{};
        std::string held = key.Held(Settings);
        TFileText now = FileText(Ini, key.Name);
        bool changed = held != read.Held;
        bool inTheClear = key.Secret && now.Present && !IsProtectedText(now.Text);
        bool neverHeld = !now.Present && !read.Present;
        if (changed || inTheClear || neverHeld)
            Ini.WriteString(SettingsSection, key.Name, key.Secret ? ProtectText(held) : held);
    }
}
