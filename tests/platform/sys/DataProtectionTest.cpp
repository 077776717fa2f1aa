/*
 * Checks that a secret put into the settings comes back unchanged, and that a protected text that
 * cannot be opened gives an empty string and no error. ProtectText makes a key file in the config
 * folder on first use and returns a prefix followed by encoded text; UnprotectText needs the same
 * key, and passes text without the prefix through as it is. Each test starts with a TScratchHome,
 * which gives it a key of its own.
 */
#include "platform/sys/DataProtection.h"

#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The length 15 is given because a string built from the literal alone would end at its NUL.
const std::string Secrets[] = {"", "hunter2", "密码 with blanks", std::string("nul\0cr\rlf\n=;[x]", 15),
                               std::string(5000, 'p')};

TEST(DataProtection, ProtectedTextComesBackAsItWas)
{
    TScratchHome home;
    for (const std::string& secret : Secrets) {
        std::string stored = ProtectText(secret);
        EXPECT_TRUE(IsProtectedText(stored));
        EXPECT_EQ(stored.rfind(ProtectedTextPrefix, 0), 0u);
        EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_",
                                           ProtectedTextPrefix.size()),
                  std::string::npos)
            << "fits one settings line";
        // A very short secret may turn up in the encoded text by chance, and an empty one is found
        // in any string.
        if (secret.size() > 3) {
            EXPECT_EQ(stored.find(secret), std::string::npos);
        }
        EXPECT_NE(ProtectText(secret), stored) << "a fresh nonce every time";
        EXPECT_EQ(UnprotectText(stored), secret);
    }
}

TEST(DataProtection, TheKeyIsTheUsersAloneAndKept)
{
    TScratchHome home;
    std::string keyPath = home.Config + "/lantana-protection.key";
    EXPECT_EQ(ProtectionKeyPath(), keyPath);
    std::string stored = ProtectText("secret");
    EXPECT_EQ(FileMode(keyPath), 0600u);
    std::string key = ReadFileBytes(keyPath);
    EXPECT_EQ(key.size(), 32u);
    // A second call must reuse the key; a new one would make everything stored before unreadable.
    ProtectText("again");
    EXPECT_EQ(ReadFileBytes(keyPath), key);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Config), {}), 1); // no temporary left

    // Another user (another key) cannot read it, nor can anyone once the key is gone.
    {
        // While this inner home exists, the key is looked for in its folder, where the first one
        // is absent.
        TScratchHome other;
        EXPECT_EQ(UnprotectText(stored), "");
    }
    std::filesystem::remove(keyPath);
    EXPECT_EQ(UnprotectText(stored), "");
}

TEST(DataProtection, APlainValueIsTakenAsItIs)
{
    TScratchHome home;
    // Apart from the first two, these are near misses of the prefix: cut short, without its
    // opening brace, or after a blank. None may count as protected.
    for (const char* plain : {"", "hunter2", "{secretbo", "secretbox}abc", " {secretbox}x"})
        EXPECT_EQ(UnprotectText(plain), plain);
    EXPECT_FALSE(std::filesystem::exists(home.Config + "/lantana-protection.key"));
}

TEST(DataProtection, ADamagedProtectedValueGivesAnEmptyPassword)
{
    TScratchHome home;
    std::string stored = ProtectText("hunter2");
    std::string flipped = stored;
    char& middle = flipped[ProtectedTextPrefix.size() + 20];
    // Chooses a letter that surely differs from the one there and still belongs to the alphabet,
    // so the text decodes and the damage has to be found by the decryption.
    middle = middle == 'A' ? 'B' : 'A';
    const std::string damaged[] = {
        flipped,
        stored.substr(0, stored.size() - 1),
        stored + "A",
        stored + "!",
        ProtectedTextPrefix,
        ProtectedTextPrefix + "AAAA",
        ProtectedTextPrefix + "not base64 at all",
    };
    for (const std::string& value : damaged)
        EXPECT_EQ(UnprotectText(value), "") << value;

    // A key file of 9 bytes instead of 32 counts as no key, even for a text that is intact.
    WriteFileBytes(ProtectionKeyPath(), "short key");
    EXPECT_EQ(UnprotectText(stored), "");
}

TEST(DataProtection, NoKeyNoProtection)
{
    TScratchHome home;
    // A folder under the key's name means the key can be neither read nor made. ProtectText must
    // then throw, so that no caller stores the secret in the belief that it is protected.
    std::filesystem::create_directories(home.Config + "/lantana-protection.key");
    EXPECT_THROW(ProtectText("hunter2"), EDataProtectionException);
}

} // namespace
