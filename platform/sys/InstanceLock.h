#pragma once
// TXJustOne: lets one instance per executable name run. The guard is an
// flock'ed lock file named after the executable's file name, in
// $XDG_RUNTIME_DIR (or the config folder when that is not set); the lock
// goes with the process, so a crashed instance never blocks the next one.

#include "platform/loop/Component.h"

#include <string>

class TXJustOne : public TComponent {
public:
    explicit TXJustOne(TComponent* AOwner = nullptr);
    ~TXJustOne() override;

    // Ask the application to terminate when another instance runs.
    bool Terminate = true;
    // The lock's name; empty: the executable's file name.
    std::string MutexName;

    // Makes the check once the owner has finished loading. When the lock
    // is held elsewhere or cannot be taken, a Terminate guard asks the
    // application to terminate; nothing else happens.
    void Loaded();

    // Whether this instance holds the lock.
    bool Acquired() const { return FLockFd >= 0; }

private:
    int FLockFd = -1;
};

// Where the lock named Name lives.
std::string InstanceLockPath(const std::string& Name);

// The lock's name for a run with a settings file of its own: runs with
// different settings files may run side by side, two with one may not.
std::string InstanceNameFor(const std::string& ExeFileName, const std::string& SettingsFile);
