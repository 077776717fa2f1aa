/*
 * Seals texts with libsodium's secretbox and opens them again, using one key file per user.
 * ProtectText reads the key, or tries to make it when it cannot be read, and returns the prefix
 * followed by base64 of nonce, authentication tag and ciphertext. TryUnprotectText takes the same
 * layout apart; UnprotectText drops its success flag. The prefix alone decides whether a stored
 * text is treated as sealed. Both directions call InitSodium before they touch a key.
 */
#include "platform/sys/DataProtection.h"

#include "platform/sys/FileReplace.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Paths.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const std::string ProtectedTextPrefix = "{secretbox}";

namespace {

constexpr int Base64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

class TKey {
public:
    // Locking keeps the key out of swap where the system allows it; a refusal is ignored and the
    // key still works.
    TKey() { sodium_mlock(Bytes.data(), Bytes.size()); }
    ~TKey() { sodium_munlock(Bytes.data(), Bytes.size()); } // also wipes it
    TKey(const TKey&) = delete;
    TKey& operator=(const TKey&) = delete;

    std::array<unsigned char, crypto_secretbox_KEYBYTES> Bytes{};
};

void InitSodium()
{
    // Later calls return 1, so only a negative result is a failure and calling this repeatedly is
    // fine.
    if (sodium_init() < 0)
        throw EDataProtectionException("Unable to initialise the data protection library");
}

bool ReadKey(const std::string& Path, TKey& Key)
{
    int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = ::read(fd, Key.Bytes.data(), Key.Bytes.size());
    char extra = 0;
    // The extra read must meet the end of the file: a key file of 31 or 33 bytes is refused, not
    // padded or cut.
    bool exact = n == static_cast<ssize_t>(Key.Bytes.size()) && ::read(fd, &extra, 1) == 0;
    ::close(fd);
    return exact;
}

// Makes a key file unless one appears first; then reads whichever is there.
bool MakeKey(const std::string& Path, TKey& Key)
{
    if (!MakeDirectories(DirectoryOf(Path)))
        return false;
    TKey fresh;
    randombytes_buf(fresh.Bytes.data(), fresh.Bytes.size());
    // The temporary file lies beside the key because link() cannot cross file systems.
    std::string temp = Path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    // The bytes are flushed before link() gives them the key's name, so a partly written key does
    // not get it.
    bool written = ::fchmod(fd, 0600) == 0
        && ::write(fd, fresh.Bytes.data(), fresh.Bytes.size()) == static_cast<ssize_t>(fresh.Bytes.size())
        && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    // link() never replaces a key that exists: values sealed with it stay
    // readable, and the key that is there is the one read.
    bool linked = written && (::link(temp.c_str(), Path.c_str()) == 0 || errno == EEXIST);
    ::unlink(temp.c_str());
    return linked && ReadKey(Path, Key);
}

} // namespace

std::string ProtectionKeyPath()
{
    return WindowsDirectory() + "/lantana-protection.key";
}

bool IsProtectedText(const std::string& Stored)
{
    return Stored.compare(0, ProtectedTextPrefix.size(), ProtectedTextPrefix) == 0;
}

std::string ProtectText(const std::string& Plain)
{
    InitSodium();
    std::string keyPath = ProtectionKeyPath();
    TKey key;
    // A key file that exists but is damaged is not replaced: MakeKey meets EEXIST and reads it
    // again, and a second failure throws.
    if (!ReadKey(keyPath, key) && !MakeKey(keyPath, key))
        throw EDataProtectionException("Unable to read or create the key file " + keyPath);

    // The layout is 24 bytes of nonce, 16 of tag, then ciphertext as long as the plain text. "abc"
    // gives 43 bytes, hence 58 base64 characters; the encoded length comes out as 59 because it
    // counts the terminating zero.
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + Plain.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(Plain.data()),
                          Plain.size(), nonce, key.Bytes.data());

    std::string encoded(sodium_base64_encoded_len(sealed.size(), Base64Variant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(), Base64Variant);
    encoded.resize(encoded.size() - 1); // the terminating zero
    return ProtectedTextPrefix + encoded;
}

std::string UnprotectText(const std::string& Stored)
{
    std::string plain;
    TryUnprotectText(Stored, plain);
    return plain;
}

bool TryUnprotectText(const std::string& Stored, std::string& Plain)
{
    Plain.clear();
    if (!IsProtectedText(Stored)) {
        Plain = Stored;
        return true;
    }
    InitSodium();
    std::string encoded = Stored.substr(ProtectedTextPrefix.size());
    // The prefix with nothing after it counts as a protected empty text, and needs no key.
    if (encoded.empty())
        return true;
    std::vector<unsigned char> sealed(encoded.size());
    std::size_t sealedLength = 0;
    // The length test keeps the subtractions below from wrapping round; exactly 40 bytes is a
    // sealed empty text.
    if (sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr, &sealedLength,
                          nullptr, Base64Variant) != 0
        || sealedLength < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return false;
    TKey key;
    // No key is made here, since a fresh one could not open a text sealed earlier.
    if (!ReadKey(ProtectionKeyPath(), key))
        return false;
    const unsigned char* nonce = sealed.data();
    std::size_t boxLength = sealedLength - crypto_secretbox_NONCEBYTES;
    std::vector<unsigned char> plain(boxLength - crypto_secretbox_MACBYTES);
    if (crypto_secretbox_open_easy(plain.data(), nonce + crypto_secretbox_NONCEBYTES, boxLength, nonce,
                                   key.Bytes.data())
        != 0)
        return false;
    Plain.assign(plain.begin(), plain.end());
    // This wipes the working copy only; the caller's Plain still holds the text.
    sodium_memzero(plain.data(), plain.size());
    return true;
}

void KeepPrivateWhenSealed(const std::string& Path)
{
    std::string content;
    struct stat info {};
    // 077 masks the rights of group and others: 0644 leaves 044 and is tightened, 0600 leaves 0
    // and is not touched.
    if (ReadFileContent(Path, content) && content.find(ProtectedTextPrefix) != std::string::npos &&
        ::stat(Path.c_str(), &info) == 0 && (info.st_mode & 077) != 0)
        ::chmod(Path.c_str(), 0600);
}
