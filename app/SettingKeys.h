#pragma once
// The settings keys after the first eleven. Each is read at start and
// again on SIGHUP, and written at close only where the program changed it,
// so that a hand edit made while the program runs stays. A new key is one
// entry of the table, at its place in the file's order.

#include <map>
#include <string>
#include <vector>

class TAppBaseForm;
class TIniFile;

// The keys' values as the settings file would hold them (a secret sealed),
// as the settings window gives them.
using TSettingTexts = std::map<std::string, std::string>;

// One key's value as the settings file, or the settings window, holds it.
class TKeyValue {
public:
    TKeyValue(const TIniFile& AIni, const char* AKey) : FIni(&AIni), FKey(AKey) {}
    TKeyValue(const TSettingTexts& ATexts, const char* AKey) : FTexts(&ATexts), FKey(AKey) {}

    std::string Text(const std::string& Default) const;
    // Decimal or "0x" hexadecimal; anything else reads as Default.
    int Integer(int Default) const;

private:
    const TIniFile* FIni = nullptr;
    const TSettingTexts* FTexts = nullptr;
    const char* FKey;
};

struct TSettingKey {
    const char* Name;
    // Puts the file's value into the program (the default when it is missing).
    void (*Take)(TAppBaseForm& Form, const TKeyValue& Value);
    // The program's value as the file would hold it; a secret's plain text.
    std::string (*Held)(const TAppBaseForm& Form);
    // Written sealed.
    bool Secret;
    // Runs once after SIGHUP or the settings window took new values, for
    // every key that names it; none where the value is read at its next use.
    void (TAppBaseForm::*Apply)();
};

// In the order in which they follow the eleven in the file.
extern const std::vector<TSettingKey> SettingKeys;
