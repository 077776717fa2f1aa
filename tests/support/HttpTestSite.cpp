/*
 * Keeps a scratch folder under /tmp and fills it with files whose modification times are fixed, so
 * that dates derived from them are predictable. Relative names are resolved against FRoot, which
 * the destructor deletes with all its contents.
 */
#include "tests/support/HttpTestSite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

THttpTestSite::THttpTestSite()
{
    char pattern[] = "/tmp/lantana-site-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    FRoot = pattern;
}

THttpTestSite::~THttpTestSite()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
}

void THttpTestSite::MakeFolder(const std::string& Relative)
{
    std::filesystem::create_directories(PathOf(Relative));
}

void THttpTestSite::Write(const std::string& Relative, const std::string& Content, std::time_t Modified)
{
    std::filesystem::path file(PathOf(Relative));
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << Content;
        if (!out)
            throw std::runtime_error("cannot write " + file.string());
    }
    // Set after the block above has closed the stream, since a later flush would replace the time
    // with the current one.
    timespec times[2] = {{Modified, 0}, {Modified, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

void THttpTestSite::WriteSparse(const std::string& Relative, long long Size, std::time_t Modified)
{
    std::string file = PathOf(Relative);
    int handle = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // ftruncate() extends the file without writing data, so a huge Size takes almost no disk
    // space. Parent folders are not created here, unlike in Write().
    if (handle < 0 || ::ftruncate(handle, Size) != 0)
        throw std::runtime_error("cannot make " + file);
    timespec times[2] = {{Modified, 0}, {Modified, 0}};
    ::futimens(handle, times);
    ::close(handle);
}
