#include "platform/InstanceLock.h"

#include "platform/Application.h"
#include "platform/FileReplace.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::string InstanceLockPath(const std::string& ExeFileName)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = (runtime && runtime[0] == '/') ? runtime : WindowsDirectory();
    return folder + "/" + ExeFileName + ".lock";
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
    std::string path = InstanceLockPath(ExtractFileName(Application->ExeName()));
    MakeDirectories(DirectoryOf(path));
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        FLockFd = fd;
        return;
    }
    if (fd >= 0)
        ::close(fd);
    if (Terminate)
        Application->Terminate();
}
