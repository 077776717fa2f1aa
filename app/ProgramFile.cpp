/*
 * Compares file names first, then device and inode through stat, which follows symbolic links; a
 * path that stat cannot read is not the program.
 */
#include "app/ProgramFile.h"

#include "platform/sys/Paths.h"

#include <sys/stat.h>

bool IsProgramFile(const std::string& Document, const std::string& ExeName)
{
    if (ExeName.empty() || ExtractFileName(Document) != ExtractFileName(ExeName))
        return false;
    struct stat document {}, program {};
    return ::stat(Document.c_str(), &document) == 0 && ::stat(ExeName.c_str(), &program) == 0 &&
           document.st_dev == program.st_dev && document.st_ino == program.st_ino;
}
