// Sealed settings that this account cannot open are never used and never
// lost: the road that needs one waits, and the save keeps the seal.
#include "app/AppBaseForm.h"

#include "platform/sys/DataProtection.h"

std::string TAppBaseForm::OpenSealedSetting(const std::string& Key, const std::string& Stored)
{
    std::string plain;
    if (TryUnprotectText(Stored, plain)) {
        UnopenedSecrets.erase(Key);
        return plain;
    }
    UnopenedSecrets[Key] = Stored;
    AppendLogLine("the saved " + Key + " cannot be opened on this account: type it again");
    return "";
}

std::string TAppBaseForm::SealedSettingText(const std::string& Key, const std::string& Plain) const
{
    auto kept = UnopenedSecrets.find(Key);
    if (kept != UnopenedSecrets.end() && Plain.empty())
        return kept->second;
    return ProtectText(Plain);
}
