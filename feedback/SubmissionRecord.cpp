#include "feedback/SubmissionRecord.h"

#include "platform/sys/FileReplace.h"
#include "platform/sys/Paths.h"
#include "platform/sys/WriteWhole.h"
#include "server/HttpText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

const std::array<const char*, 10> SubmissionFieldNames = {
    "paid", "company", "post", "address", "email", "name", "site", "bakmail", "phone", "order"};

// Escaped bytes keep the text independent of the encoding this source is saved in.
const std::string SubmissionAddressLabel = "IP\xB5\xD8\xD6\xB7\xA3\xBA";

const std::string ConfirmationPage =
    "<HTML><HEAD><TITLE>\xD0\xC5\xCF\xA2\xCC\xE1\xBD\xBB\xB3\xC9\xB9\xA6</TITLE></HEAD>\r\n"
    "<BODY><H2>\xB9\xA7\xCF\xB2\xC4\xFA\xA3\xAC\xB6\xA9\xB9\xBA\xD0\xC5\xCF\xA2\xB5\xDD\xBD\xBB\xB3\xC9\xB9\xA6"
    "\xA3\xAC\xD0\xBB\xD0\xBB\xA3\xA1</H2>\r\n"
    "</BODY></HTML>\r\n";

namespace {

std::string FormatLocalTime(std::time_t Time, const char* Format)
{
    std::tm local {};
    localtime_r(&Time, &local);
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, Format, &local);
    return std::string(text, length);
}

// Resolves symbolic links and ".." parts; an empty result means the path could not be resolved.
std::string RealFolder(const std::string& Path)
{
    char resolved[PATH_MAX];
    return ::realpath(Path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A line break inside a value becomes a line break and a TAB, so that
// only the program ever starts a line of the record.
std::string FoldedValue(const std::string& Value)
{
    std::string folded;
    folded.reserve(Value.size());
    for (std::size_t i = 0; i < Value.size(); ++i) {
        char c = Value[i];
        if (c != '\r' && c != '\n') {
            folded += c;
            continue;
        }
        if (c == '\r' && i + 1 < Value.size() && Value[i + 1] == '\n')
            ++i;
        folded += "\r\n\t";
    }
    return folded;
}

} // namespace

std::string BuildSubmissionRecord(std::time_t Time, const std::string& PeerAddr,
                                  const std::array<std::string, 10>& Values)
{
    std::string record = FormatLocalTime(Time, "%Y%m%d-%H%M%S-") + SubmissionAddressLabel + PeerAddr + "\r\n";
    for (const std::string& value : Values)
        record += FoldedValue(value) + "\r\n";
    return record;
}

std::string SubmissionFileName(std::time_t Time)
{
    return FormatLocalTime(Time, "%Y%m%d%H%M%S") + ".txt";
}

bool IsSubmissionFileName(const std::string& FileName)
{
    // Fourteen digits and ".txt" make 18 characters. Only the form is tested, not the calendar:
    // fourteen nines pass.
    if (FileName.size() != 18 || FileName.compare(14, 4, ".txt") != 0)
        return false;
    for (std::size_t i = 0; i < 14; ++i)
        if (FileName[i] < '0' || FileName[i] > '9')
            return false;
    return true;
}

bool IsSubmissionRecordPath(const std::string& Document, const std::string& ProgramFolder)
{
    std::size_t slash = Document.find_last_of('/');
    std::string name = slash == std::string::npos ? Document : Document.substr(slash + 1);
    if (!IsSubmissionFileName(name))
        return false;
    // The slash is kept so that a file in the root folder yields "/" and not an empty path; a bare
    // name means the current folder.
    std::string folder = slash == std::string::npos ? "." : Document.substr(0, slash + 1);
    std::string realFolder = RealFolder(folder);
    // Both sides are resolved, so different spellings of one folder match. The test for empty is
    // needed because two failed lookups would otherwise compare equal.
    return !realFolder.empty() && realFolder == RealFolder(ProgramFolder);
}

void AppendSubmissionRecord(const std::string& Path, const std::string& Record)
{
    bool created = true;
    // A link in a record's place would take the visitor's data elsewhere.
    int handle = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0 && errno == EEXIST) {
        created = false;
        handle = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    }
    if (handle < 0)
        throw ESubmissionFileError("Cannot open file \"" + Path + "\". " +
                                   (errno == ELOOP ? "It is a symbolic link" : std::strerror(errno)));
    off_t before = ::lseek(handle, 0, SEEK_END);
    int error = before < 0 ? errno : WriteWhole(handle, Record);
    if (error == 0 && ::fsync(handle) != 0)
        error = errno;
    // A record is stored whole or not at all.
    if (error != 0 && !created && before >= 0) {
        [[maybe_unused]] int ignored = ::ftruncate(handle, before);
    }
    if (::close(handle) != 0 && error == 0)
        error = errno;
    if (error == 0 && created)
        error = SyncFolder(DirectoryOf(Path)); // a new name survives a crash only with its folder
    if (error != 0) {
        if (created)
            ::unlink(Path.c_str());
        throw ESubmissionFileError("Cannot write file \"" + Path + "\". " + std::strerror(error));
    }
}

std::string ConfirmationAnswer(const std::string& Version)
{
    return Version + " 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(ConfirmationPage.size()) + "\r\n" + DateLine() + "Connection: close\r\n\r\n" + ConfirmationPage;
}

std::string StatusPageAnswer(const std::string& Version, const std::string& Status)
{
    const std::string body = "<HTML><HEAD><TITLE>" + Status + "</TITLE></HEAD><BODY><H1>" + Status +
                             "</H1></BODY></HTML>\r\n";
    return Version + " " + Status + "\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + DateLine() + "Connection: close\r\n\r\n" + body;
}
