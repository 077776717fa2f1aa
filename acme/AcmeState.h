#pragma once
// What the certificate manager keeps across runs, in a folder of its own
// (0700; every file 0600, replaced durably): the account key and, for each
// authority directory, the account's URL; each certificate's chain and key,
// named by its first host; and a refusal that stops the orders until the
// settings change.

#include <string>

class TAcmeState {
public:
    explicit TAcmeState(std::string Folder) : FFolder(std::move(Folder)) {}

    const std::string& Folder() const { return FFolder; }
    std::string AccountKeyFile() const { return FFolder + "/account.key"; }
    std::string CertificateFile(const std::string& Host) const { return FFolder + "/" + Host + ".crt"; }
    std::string KeyFile(const std::string& Host) const { return FFolder + "/" + Host + ".key"; }

    // False when the folder cannot be made.
    bool MakeFolder() const;

    // Empty when there is none (or it cannot be read).
    std::string ReadAccountKey() const;
    bool WriteAccountKey(const std::string& Pem) const;
    // The account at the authority whose directory is DirectoryUrl: its
    // URL and the contact address it was last given.
    struct TAccount {
        std::string Url;
        std::string Contact;
    };
    TAccount ReadAccount(const std::string& DirectoryUrl) const;
    bool WriteAccount(const std::string& DirectoryUrl, const TAccount& Account) const;

    // The key first, then the chain: a chain on disk always has its key.
    bool WriteCertificate(const std::string& Host, const std::string& Chain, const std::string& KeyPem) const;
    std::string ReadCertificate(const std::string& Host) const;

    // The refusal kept for Host: its text, and the settings it was for.
    struct TRefusal {
        std::string Reason;
        std::string Settings;
    };
    TRefusal ReadRefusal(const std::string& Host) const;
    bool WriteRefusal(const std::string& Host, const TRefusal& Refusal) const;
    bool ClearRefusal(const std::string& Host) const;

private:
    bool Replace(const std::string& Path, const std::string& Content) const;
    std::string FFolder;
};
