#pragma once
// What the settings window's values would do wrong, told under each field
// before anything is applied.

#include "app/SettingKeys.h"

#include <map>
#include <string>

// The problem of each key that has one, in the window's language; empty
// when every value can be applied. PlainPort is the port the site is
// served on, which the HTTPS port cannot share.
std::map<std::string, std::string> SettingProblems(const TSettingTexts& Values, const std::string& PlainPort);
