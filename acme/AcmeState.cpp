/*
 * Stores the account key, the accounts, certificates and refusals as files in one folder. Writes
 * go through Replace, which makes the folder, replaces the file and then syncs the folder. Reads
 * return empty values for a missing file as for an unreadable one, so callers cannot tell the two
 * apart. Host becomes part of a file name unchanged, so it has to be a plain name.
 */
#include "acme/AcmeState.h"

#include "platform/sys/FileReplace.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Parsing without exceptions yields a discarded value for broken text; that, and any JSON other
// than an object, becomes an empty object.
nlohmann::json ReadJson(const std::string& Path)
{
    std::string text;
    if (!ReadFileContent(Path, text))
        return nlohmann::json::object();
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    return value.is_object() ? value : nlohmann::json::object();
}

// The type is checked first because get would throw on a number or null.
std::string StringMember(const nlohmann::json& Object, const std::string& Name)
{
    auto found = Object.find(Name);
    return found != Object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

// A folder of our own, not a link to one elsewhere, that only we can enter.
bool TAcmeState::MakeFolder() const
{
    struct stat info {};
    // lstat looks at a link itself, so a link fails S_ISDIR. The mode is compared with its special
    // bits, and chmod runs when it differs.
    return MakeDirectories(FFolder, 0700) && ::lstat(FFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ((info.st_mode & 07777) == 0700 || ::chmod(FFolder.c_str(), 0700) == 0);
}

// The new name survives a crash only with its folder.
bool TAcmeState::Replace(const std::string& Path, const std::string& Content) const
{
    // The order matters, and each step needs the one before. False can also mean that the new
    // content is in place but the folder was not synced.
    return MakeFolder() && ReplaceFileContent(Path, Content, 0600) && SyncFolder(FFolder) == 0;
}

std::string TAcmeState::ReadAccountKey() const
{
    std::string pem;
    return ReadFileContent(AccountKeyFile(), pem) ? pem : std::string();
}

bool TAcmeState::WriteAccountKey(const std::string& Pem) const
{
    return Replace(AccountKeyFile(), Pem);
}

TAcmeState::TAccount TAcmeState::ReadAccount(const std::string& DirectoryUrl) const
{
    nlohmann::json accounts = ReadJson(FFolder + "/accounts.json");
    auto found = accounts.find(DirectoryUrl);
    if (found == accounts.end() || !found->is_object())
        return {};
    return {StringMember(*found, "url"), StringMember(*found, "contact")};
}

bool TAcmeState::WriteAccount(const std::string& DirectoryUrl, const TAccount& Account) const
{
    const std::string path = FFolder + "/accounts.json";
    nlohmann::json accounts = ReadJson(path);
    // An empty Url removes the entry. The whole file is read and written back, so the other
    // directories keep their accounts.
    if (Account.Url.empty())
        accounts.erase(DirectoryUrl);
    else
        accounts[DirectoryUrl] = {{"url", Account.Url}, {"contact", Account.Contact}};
    return Replace(path, accounts.dump(2) + "\n");
}

bool TAcmeState::WriteCertificate(const std::string& Host, const std::string& Chain, const std::string& KeyPem) const
{
    return Replace(KeyFile(Host), KeyPem) && Replace(CertificateFile(Host), Chain);
}

std::string TAcmeState::ReadCertificate(const std::string& Host) const
{
    std::string chain;
    return ReadFileContent(CertificateFile(Host), chain) ? chain : std::string();
}

TAcmeState::TRefusal TAcmeState::ReadRefusal(const std::string& Host) const
{
    // Without a refusal both members come back empty.
    nlohmann::json refusal = ReadJson(FFolder + "/" + Host + ".refused");
    return {StringMember(refusal, "reason"), StringMember(refusal, "settings")};
}

bool TAcmeState::WriteRefusal(const std::string& Host, const TRefusal& Refusal) const
{
    nlohmann::json refusal = {{"reason", Refusal.Reason}, {"settings", Refusal.Settings}};
    return Replace(FFolder + "/" + Host + ".refused", refusal.dump(2) + "\n");
}

bool TAcmeState::ClearRefusal(const std::string& Host) const
{
    const std::string path = FFolder + "/" + Host + ".refused";
    // A file that was not there is already cleared and counts as success.
    if (::unlink(path.c_str()) != 0)
        return errno == ENOENT;
    return SyncFolder(FFolder) == 0;
}
