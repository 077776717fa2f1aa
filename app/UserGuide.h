#pragma once
// The user guide on the second tab: what the program does for its owner.

extern const char* const UserGuideText;
