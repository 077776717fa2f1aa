/*
 * Stores each mail copy as a text of length-prefixed fields and reads it back strictly, so that a
 * damaged file is refused rather than half understood. Add finds a free file name and writes the
 * first state; Update, Remove and MoveToFailed then address the file by the Name kept in the copy.
 * Pending rebuilds the list from the folder, passing each candidate through ReadEntry and Parse
 * and moving what either refuses into the failed folder. Writes go through WriteDurably, and
 * whatever adds or removes a directory entry syncs the folder afterwards.
 */
#include "outbox/MailOutbox.h"

#include "platform/net/AsciiText.h"
#include "platform/sys/FileReplace.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string FileSuffix = ".mail";
// Has to stay as long as FirstFormatLine (20 bytes each), because Parse skips FormatLine.size()
// bytes for both formats.
const std::string FormatLine = "lantana-mail-copy 2\n";
// Written by earlier versions, without an end mark; still read.
const std::string FirstFormatLine = "lantana-mail-copy 1\n";
const char* const EndKey = "End";

// One field: its key, the value's length, and the value on a line of its
// own, so that any byte of a visitor's text survives the round trip.
void PutField(std::string& Text, const char* Key, const std::string& Value)
{
    // Company "Ab" becomes "Company 2\nAb\n". The length counts bytes, so a line break inside the
    // value does not end it. Keys must hold no space or line break, since TakeField splits there.
    Text += Key;
    Text += ' ';
    Text += std::to_string(Value.size());
    Text += '\n';
    Text += Value;
    Text += '\n';
}

// Reads the field at Position and moves Position past it only on success. For "Company 2\nAb\n" at
// 0 the space is at 7, the line end at 9, the value at 10 and 11, its closing line break at 12,
// and Position becomes 13.
bool TakeField(const std::string& Text, std::size_t& Position, std::string& Key, std::string& Value)
{
    std::size_t space = Text.find(' ', Position);
    std::size_t lineEnd = Text.find('\n', Position);
    // A space found beyond the line end belongs to a later field or to a value, so this line has
    // no length.
    if (space == std::string::npos || lineEnd == std::string::npos || space > lineEnd)
        return false;
    Key = Text.substr(Position, space - Position);
    std::string length = Text.substr(space + 1, lineEnd - space - 1);
    std::int64_t digits = 0;
    // Nine characters cap the length at 999999999, which keeps the sum of start and size below
    // from overflowing.
    if (length.size() > 9 || !ReadDecimal(length, digits))
        return false;
    const auto size = static_cast<std::size_t>(digits);
    std::size_t start = lineEnd + 1;
    // The value must lie wholly inside the text and be followed by its line break; this catches
    // both a file cut short and a wrong length.
    if (start + size + 1 > Text.size() || Text[start + size] != '\n')
        return false;
    Value = Text.substr(start, size);
    Position = start + size + 1;
    return true;
}

bool ToNumber(const std::string& Text, long long& Number)
{
    std::int64_t value = 0;
    // Any number of 18 digits fits into 64 bits; one of 19 may not.
    if (Text.size() > 18 || !ReadDecimal(Text, value))
        return false;
    Number = value;
    return true;
}

bool Exists(const std::string& Path)
{
    // lstat looks at the entry itself, so a dangling link counts as existing and its name as
    // taken.
    struct stat info {};
    return ::lstat(Path.c_str(), &info) == 0;
}

// A folder of its own, not a link to one elsewhere.
bool IsRealFolder(const std::string& Path)
{
    struct stat info {};
    return ::lstat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string TOutboxCopy::Label() const
{
    std::string stem = Name.size() > FileSuffix.size() ? Name.substr(0, Name.size() - FileSuffix.size()) : "";
    // A Name that is empty or does not begin with the stamp falls back to the bare stamp, as does
    // the first copy of a second: "20270101120000-1.mail" gives "20270101120000".
    if (stem.rfind(Submission + "-", 0) != 0 || stem == Submission + "-1")
        return Submission;
    return stem;
}

TMailOutbox::TMailOutbox(std::string Folder) : FFolder(std::move(Folder))
{
}

// Parse refuses keys it does not know, so a field added here needs its branch there too. Each body
// line is a field of its own, and their order is the order of the body.
std::string TMailOutbox::Serialize(const TOutboxCopy& Copy)
{
    std::string text = FormatLine;
    PutField(text, "Submission", Copy.Submission);
    PutField(text, "Created", std::to_string(Copy.Created));
    PutField(text, "Attempts", std::to_string(Copy.Attempts));
    PutField(text, "Next-Attempt", std::to_string(Copy.NextAttempt));
    PutField(text, "Last-Reply", Copy.LastReply);
    PutField(text, "Visitor-Email", Copy.VisitorEmail);
    PutField(text, "Company", Copy.Company);
    PutField(text, "Message-Id", Copy.MessageId);
    for (const std::string& line : Copy.Body)
        PutField(text, "Body-Line", line);
    PutField(text, EndKey, "");
    return text;
}

// Fills Copy as it goes and appends to Body, so it wants a fresh copy, and after false the
// contents are incomplete. A single-valued field that occurs twice keeps the last value.
bool TMailOutbox::Parse(const std::string& Text, TOutboxCopy& Copy)
{
    bool marked = Text.compare(0, FormatLine.size(), FormatLine) == 0;
    if (!marked && Text.compare(0, FirstFormatLine.size(), FirstFormatLine) != 0)
        return false;
    std::size_t position = FormatLine.size();
    std::string key, value;
    // A file of the first format has no end mark to wait for and counts as ended from the start.
    bool hasSubmission = false, hasCreated = false, ended = !marked;
    while (position < Text.size()) {
        if (!TakeField(Text, position, key, value))
            return false;
        long long number = 0;
        if (key == EndKey && marked) {
            // Bytes after the end mark make the file invalid as well.
            ended = position == Text.size();
            break;
        } else if (key == "Submission") {
            Copy.Submission = value;
            hasSubmission = true;
        } else if (key == "Created" && ToNumber(value, number)) {
            Copy.Created = static_cast<std::time_t>(number);
            // A numeric field whose value does not convert matches no branch and ends in the
            // refusal at the bottom.
            hasCreated = true;
        } else if (key == "Attempts" && ToNumber(value, number)) {
            // The cap makes the cast to int lossless, however large the number in the file.
            Copy.Attempts = static_cast<int>(std::min<long long>(number, 1000000));
        } else if (key == "Next-Attempt" && ToNumber(value, number)) {
            Copy.NextAttempt = static_cast<std::time_t>(number);
        } else if (key == "Last-Reply") {
            Copy.LastReply = value;
        } else if (key == "Visitor-Email") {
            Copy.VisitorEmail = value;
        } else if (key == "Company") {
            Copy.Company = value;
        } else if (key == "Message-Id") {
            Copy.MessageId = value;
        } else if (key == "Body-Line") {
            Copy.Body.push_back(value);
        } else {
            return false;
        }
    }
    return hasSubmission && hasCreated && ended;
}

bool TMailOutbox::WriteDurably(const std::string& Folder, const std::string& Name, const std::string& Content) const
{
    // The folder is checked after it was made, because a link to a folder elsewhere would
    // otherwise pass as the outbox.
    if (!MakeDirectories(Folder, 0700) || !IsRealFolder(Folder) || !ReplaceFileContent(Folder + "/" + Name, Content, 0600))
        return false;
    SyncFolder(Folder);
    return true;
}

void TMailOutbox::Add(TOutboxCopy& Copy)
{
    std::string name;
    // The counter runs on while the stamp stays the same, so a number is not given again after its
    // copy was sent and its file removed.
    if (Copy.Submission != FLastSubmission) {
        FLastSubmission = Copy.Submission;
        FLastNumber = 0;
    }
    // Files left by an earlier run count too. Looking into the failed folder as well keeps
    // MoveToFailed from writing over another copy there.
    do
        name = Copy.Submission + "-" + std::to_string(++FLastNumber) + FileSuffix;
    while (Exists(FFolder + "/" + name) || Exists(FailedFolder() + "/" + name));
    if (!WriteDurably(FFolder, name, Serialize(Copy)))
        throw EOutboxError("Unable to write to " + FFolder + "/" + name);
    Copy.Name = name;
}

bool TMailOutbox::Update(const TOutboxCopy& Copy)
{
    return WriteDurably(FFolder, Copy.Name, Serialize(Copy));
}

void TMailOutbox::Remove(const TOutboxCopy& Copy)
{
    ::unlink((FFolder + "/" + Copy.Name).c_str());
    // Without the sync a crash could bring the file back, and the copy would be sent a second
    // time.
    SyncFolder(FFolder);
}

bool TMailOutbox::MoveToFailed(const TOutboxCopy& Copy)
{
    // The new file is written before the old one goes: a crash in between leaves the copy in both
    // folders, not in neither. When the write fails, the outbox file stays.
    if (!WriteDurably(FailedFolder(), Copy.Name, Serialize(Copy)))
        return false;
    Remove(Copy);
    return true;
}

std::string TMailOutbox::ReadEntry(const std::string& Name, std::string& Content) const
{
    // Neither a link nor a FIFO nor a device may stall or flood the reading.
    int fd = ::open((FFolder + "/" + Name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_NOFOLLOW makes open fail with ELOOP when the entry is a symbolic link.
    if (fd < 0)
        return errno == ELOOP ? "a symbolic link, not a copy" : std::string("cannot be opened: ") + std::strerror(errno);
    struct stat info {};
    std::string problem;
    // Asking the open descriptor instead of the path ensures that the file checked is the one
    // read.
    if (::fstat(fd, &info) != 0)
        problem = std::string("cannot be read: ") + std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        problem = "not a regular file";
    else if (static_cast<std::uint64_t>(info.st_size) > MaxCopyFileSize)
        problem = "larger than any mail copy (" + std::to_string(info.st_size) + " bytes)";
    Content.clear();
    char buffer[65536];
    while (problem.empty()) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            problem = std::string("cannot be read: ") + std::strerror(errno);
        if (n <= 0)
            break;
        Content.append(buffer, static_cast<std::size_t>(n));
        // The file may have grown since fstat, so the limit is held against the bytes really read.
        if (Content.size() > MaxCopyFileSize)
            problem = "larger than any mail copy";
    }
    ::close(fd);
    return problem;
}

// The entry itself moves, whatever it is: a link is not followed.
void TMailOutbox::Reject(const std::string& Name) const
{
    std::string failed = FailedFolder();
    if (!MakeDirectories(failed, 0700) || !IsRealFolder(failed))
        return;
    std::string target = Name;
    // A second "a.mail" becomes "a.mail.2", the next "a.mail.3"; rename would silently replace an
    // existing file.
    for (int i = 2; Exists(failed + "/" + target); ++i)
        target = Name + "." + std::to_string(i);
    if (::rename((FFolder + "/" + Name).c_str(), (failed + "/" + target).c_str()) == 0) {
        // The rename changed two folders, so both are synced.
        SyncFolder(failed);
        SyncFolder(FFolder);
    }
}

std::vector<TOutboxCopy> TMailOutbox::Pending(std::vector<TOutboxReject>& Rejected) const
{
    std::vector<TOutboxCopy> copies;
    if (!IsRealFolder(FFolder))
        return copies;
    DIR* folder = ::opendir(FFolder.c_str());
    if (!folder)
        return copies;
    // Names are gathered before any entry is handled, since Reject moves entries out of the folder
    // and readdir does not define what it shows of changes made meanwhile.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        // The suffix test passes over the "failed" folder, and a bare ".mail" has no stem.
        if (name.size() > FileSuffix.size() && name.compare(name.size() - FileSuffix.size(), FileSuffix.size(), FileSuffix) == 0)
            names.push_back(name);
    }
    ::closedir(folder);
    for (const std::string& name : names) {
        std::string text;
        TOutboxCopy copy;
        std::string problem = ReadEntry(name, text);
        if (problem.empty() && !Parse(text, copy))
            problem = "cut short or not a mail copy";
        if (!problem.empty()) {
            Reject(name);
            Rejected.push_back(TOutboxReject{name, problem});
            continue;
        }
        // The name is not part of the file's text, yet Update, Remove and Label depend on it.
        copy.Name = name;
        copies.push_back(std::move(copy));
    }
    // readdir gives no useful order; the name settles ties so that the order is the same each
    // time.
    std::sort(copies.begin(), copies.end(), [](const TOutboxCopy& A, const TOutboxCopy& B) {
        return A.Created != B.Created ? A.Created < B.Created : A.Name < B.Name;
    });
    return copies;
}
