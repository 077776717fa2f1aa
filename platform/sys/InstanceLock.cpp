/*
 * Keeps a second process of one name from running by holding an flock on a file. Loaded finds the
 * path with InstanceLockPath, makes its folder and takes the lock. The open descriptor in FLockFd
 * is the lock, so it stays open until the destructor closes it.
 */
#include "platform/sys/InstanceLock.h"

#include "platform/loop/HandlerCalls.h"
#include "platform/sys/FileReplace.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Paths.h"

#include <sodium.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::string InstanceLockPath(const std::string& Name)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = (runtime && runtime[0] == '/') ? runtime : WindowsDirectory();
    return folder + "/" + Name + ".lock";
}

std::string InstanceNameFor(const std::string& ExeFileName, const std::string& SettingsFile)
{
    // Eight digest bytes become sixteen hex digits, so a settings path with slashes still gives a
    // plain file name.
    unsigned char digest[8];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(SettingsFile.data()),
                       SettingsFile.size(), nullptr, 0);
    static const char hex[] = "0123456789abcdef";
    std::string name = ExeFileName + ".";
    for (unsigned char byte : digest) {
        name += hex[byte >> 4];
        name += hex[byte & 0x0F];
    }
    return name;
}

TXJustOne::TXJustOne(TComponent* AOwner) : TComponent(AOwner) {}

TXJustOne::~TXJustOne()
{
    if (FLockFd >= 0)
        ::close(FLockFd);
}

void TXJustOne::Loaded()
{
    if (FLockFd >= 0)
        return;
    std::string path = InstanceLockPath(MutexName.empty() ? ExtractFileName(ExecutablePath()) : MutexName);
    MakeDirectories(DirectoryOf(path));
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting for its holder to end.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        FLockFd = fd;
        return;
    }
    if (fd >= 0)
        ::close(fd);
    if (Terminate)
        EndLoop();
}
