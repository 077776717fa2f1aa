/*
 * Writes the content to a temporary file and bind-mounts it over the target, undoing both on
 * destruction.
 */
#include "tests/support/FileOverlay.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

TFileOverlay::TFileOverlay(const std::string& Target, const std::string& Content) : FTarget(Target)
{
    char pattern[] = "/tmp/lantana-overlay-XXXXXX";
    int fd = ::mkstemp(pattern);
    if (fd < 0)
        return;
    ::close(fd);
    FSource = pattern;
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the mount.
    std::ofstream(FSource) << Content;
    FMounted = ::mount(FSource.c_str(), FTarget.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

TFileOverlay::~TFileOverlay()
{
    if (FMounted)
        ::umount2(FTarget.c_str(), MNT_DETACH);
    if (!FSource.empty())
        ::unlink(FSource.c_str());
}
