#pragma once
// Per-user protection of a stored secret: the text is sealed with a random
// key kept in the user's config folder (readable by the user alone), so a
// settings file copied elsewhere, or read by another user, gives nothing.

#include "platform/loop/Exception.h"

#include <string>

LANTANA_EXCEPTION(EDataProtectionException, Exception);

// What every protected text begins with; a stored text without it is plain.
extern const std::string ProtectedTextPrefix;

// The user's key file: WindowsDirectory() + "/lantana-protection.key".
std::string ProtectionKeyPath();

// The protected form of Plain: the prefix and printable characters only, a
// fresh one on every call. Creates the key file when there is none. Throws
// EDataProtectionException when no key can be read or made.
std::string ProtectText(const std::string& Plain);

bool IsProtectedText(const std::string& Stored);

// The plain text of a stored value: a value without the prefix is plain and
// comes back unchanged; a protected value that cannot be unprotected (no
// key, another user's key, damaged) comes back empty.
std::string UnprotectText(const std::string& Stored);
// As UnprotectText, but false (Plain empty) for a protected value that
// cannot be unprotected, so that it is told from a protected empty text.
bool TryUnprotectText(const std::string& Stored, std::string& Plain);

// A file that holds a protected text is for its owner's eyes: it is made
// 0600 when group or others may read or write it.
void KeepPrivateWhenSealed(const std::string& Path);
