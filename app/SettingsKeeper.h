#pragma once
// What the settings file held for each key after the eleven when it was
// last read, so that SIGHUP takes only what the file changed and the close
// writes only what the program changed.

#include "app/SettingKeys.h"

#include <string>
#include <vector>

class TAppBaseForm;
class TIniFile;

class TSettingsKeeper {
public:
    // Takes every key into Form.
    void Load(TAppBaseForm& Form, const TIniFile& Ini);
    // Takes the keys whose text in the file changed since it was read, then
    // runs what applies them, once each; returns the keys taken.
    std::vector<std::string> Reload(TAppBaseForm& Form, const TIniFile& Ini);
    // Takes the keys whose plain text in Texts differs from the program's
    // value, then runs what applies them, once each; returns the keys
    // taken. The save writes them as changed by the program.
    static std::vector<std::string> Change(TAppBaseForm& Form, const TSettingTexts& Texts);
    // Writes a key the program changed, a secret that the file holds in the
    // clear, and a key that the file has never held; every other key keeps
    // what the file holds now.
    void Save(const TSettings& Settings, TIniFile& Ini) const;

private:
    struct TRead {
        bool Present = false;
        std::string Text;
        // The program's value right after it took this one.
        std::string Held;
    };
    std::vector<TRead> FRead;
};
