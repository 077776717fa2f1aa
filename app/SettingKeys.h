#pragma once
// The settings keys after the first eleven. Each is read at start and
// again on SIGHUP, and written at close only where the program changed it,
// so that a hand edit made while the program runs stays. A new key is one
// entry of the table, at its place in the file's order, and one field of
// TSettings with its default.

#include "app/Settings.h"

#include <map>
#include <string>
#include <vector>

class TAppBaseForm;

// The keys' values as the settings file would hold them (a secret sealed),
// as the settings window gives them.
using TSettingTexts = std::map<std::string, std::string>;

// One key's value as the settings file, or the settings window, holds it;
// a missing key reads as its default.
class TKeyValue {
public:
    TKeyValue(bool APresent, const std::string& AText, const std::string& ADefault)
        : FText(APresent ? AText : ADefault), FDefault(ADefault)
    {
    }

    const std::string& Text() const { return FText; }
    // Decimal or "0x" hexadecimal; anything else reads as the default.
    int Integer() const;

private:
    std::string FText;
    std::string FDefault;
};

struct TSettingKey {
    const char* Name;
    // Puts the file's value into Form.Settings and the parts that read it.
    void (*Take)(TAppBaseForm& Form, const TKeyValue& Value);
    // The value as the file would hold it; a secret's plain text.
    std::string (*Held)(const TSettings& Settings);
    // Written sealed.
    bool Secret;
    // Runs once after SIGHUP or the settings window took new values, for
    // every key that names it; none where the value is read at its next use.
    void (TAppBaseForm::*Apply)();

    // What a missing key reads as.
    std::string Default() const { return Held(TSettings{}); }
};

// In the order in which they follow the eleven in the file.
extern const std::vector<TSettingKey> SettingKeys;
