#pragma once
// What a first run starts with: the eleven keys' defaults (the program's
// own keys have theirs in TSettings) and the names it uses.

// A public DNS server for the mail-exchanger lookup.
constexpr const char* DefaultDnsServer = "8.8.8.8";
// A mailbox under a reserved name that never resolves, so no third party
// receives the copies of an owner who has not set one.
constexpr const char* DefaultOwnerMailbox = "owner@lantana.invalid";
constexpr const char* DefaultDocument = "index.html";
constexpr const char* DefaultPort = "80";
// The start-up entry's value name.
constexpr const char* AutorunValueName = "lantanad";
constexpr const char* SettingsSection = "Data";
// The maker's home page.
constexpr const char* HomePageAddress = "http://www.lantana.invalid/";
// The folder, in the user's data folder, of the submissions of a copy
// that cannot write beside its executable.
constexpr const char* RecordsFolderName = "records";
