#pragma once
// Whole-file writes that never leave a half-written file behind: the new
// content goes to a temporary file beside the target, which then takes the
// target's place in one step.

#include <string>
#include <sys/types.h>

// Creates Path and its missing parents (new folders get Mode); true when
// Path is a folder afterwards.
bool MakeDirectories(const std::string& Path, mode_t Mode = 0700);

// Replaces the file at Path with Content. A new file gets NewFileMode, an
// existing one keeps its mode. False when anything fails; the old file is
// then unchanged.
bool ReplaceFileContent(const std::string& Path, const std::string& Content, mode_t NewFileMode = 0600);

// Flushes Folder itself, so that a name made, renamed or removed in it
// survives a crash; 0, or the errno of what failed.
int SyncFolder(const std::string& Folder);

// The whole content of the file at Path; false when it cannot be read (or,
// unless FollowLink, when Path is a symbolic link).
bool ReadFileContent(const std::string& Path, std::string& Content, bool FollowLink = true);
