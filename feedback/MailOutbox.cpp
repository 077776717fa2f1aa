/*
 * Keeps unsent mail copies as one file each in a folder, so that they outlast the program. A copy
 * is written as a format line followed by length-prefixed fields, and Pending reads the folder
 * back through the same format. Add picks the file name, which then identifies the copy in later
 * updates, in removal and in the move to the failed folder. Writes go through one routine that
 * replaces the file's content and then syncs the folder.
 */
#include "feedback/MailOutbox.h"

#include "platform/AsciiText.h"
#include "platform/FileReplace.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string FileSuffix = ".mail";
const std::string FormatLine = "lantana-mail-copy 1\n";

// One field: its key, the value's length, and the value on a line of its
// own, so that any byte of a visitor's text survives the round trip.
void PutField(std::string& Text, const char* Key, const std::string& Value)
{
    // Company with the value "Acme" becomes "Company 4", a line break, "Acme" and a line break.
    // The length counts bytes, so a value may itself contain line breaks.
    Text += Key;
    Text += ' ';
    Text += std::to_string(Value.size());
    Text += '\n';
    Text += Value;
    Text += '\n';
}

bool TakeField(const std::string& Text, std::size_t& Position, std::string& Key, std::string& Value)
{
    std::size_t space = Text.find(' ', Position);
    std::size_t lineEnd = Text.find('\n', Position);
    // The space must lie on the key's own line; otherwise one found inside a later value would be
    // taken for the separator.
    if (space == std::string::npos || lineEnd == std::string::npos || space > lineEnd)
        return false;
    Key = Text.substr(Position, space - Position);
    std::string length = Text.substr(space + 1, lineEnd - space - 1);
    std::int64_t digits = 0;
    // Nine digits at most keep the sum of start and size far from overflow.
    if (length.size() > 9 || !ReadDecimal(length, digits))
        return false;
    const auto size = static_cast<std::size_t>(digits);
    std::size_t start = lineEnd + 1;
    // The bounds test comes first, so that the closing line break is looked up only inside the
    // text. Position moves on only when the whole field is good.
    if (start + size + 1 > Text.size() || Text[start + size] != '\n')
        return false;
    Value = Text.substr(start, size);
    Position = start + size + 1;
    return true;
}

bool ToNumber(const std::string& Text, long long& Number)
{
    std::int64_t value = 0;
    // Any 18-digit number fits in 64 bits.
    if (Text.size() > 18 || !ReadDecimal(Text, value))
        return false;
    Number = value;
    return true;
}

bool Exists(const std::string& Path)
{
    struct stat info {};
    return ::stat(Path.c_str(), &info) == 0;
}

} // namespace

TMailOutbox::TMailOutbox(std::string Folder) : FFolder(std::move(Folder))
{
}

std::string TMailOutbox::Serialize(const TOutboxCopy& Copy)
{
    // Name is not written: Pending takes it from the file's own name.
    std::string text = FormatLine;
    PutField(text, "Submission", Copy.Submission);
    PutField(text, "Created", std::to_string(Copy.Created));
    PutField(text, "Attempts", std::to_string(Copy.Attempts));
    PutField(text, "Next-Attempt", std::to_string(Copy.NextAttempt));
    PutField(text, "Last-Reply", Copy.LastReply);
    PutField(text, "Visitor-Email", Copy.VisitorEmail);
    PutField(text, "Company", Copy.Company);
    for (const std::string& line : Copy.Body)
        PutField(text, "Body-Line", line);
    return text;
}

bool TMailOutbox::Parse(const std::string& Text, TOutboxCopy& Copy)
{
    if (Text.compare(0, FormatLine.size(), FormatLine) != 0)
        return false;
    std::size_t position = FormatLine.size();
    std::string key, value;
    bool hasSubmission = false, hasCreated = false;
    // Fields may come in any order, and repeated Body-Line fields add up in theirs. An unknown key
    // or an unreadable number rejects the whole text, with Copy perhaps partly filled.
    while (position < Text.size()) {
        if (!TakeField(Text, position, key, value))
            return false;
        long long number = 0;
        if (key == "Submission") {
            Copy.Submission = value;
            hasSubmission = true;
        } else if (key == "Created" && ToNumber(value, number)) {
            Copy.Created = static_cast<std::time_t>(number);
            hasCreated = true;
        } else if (key == "Attempts" && ToNumber(value, number)) {
            // The cap keeps the number within an int.
            Copy.Attempts = static_cast<int>(std::min<long long>(number, 1000000));
        } else if (key == "Next-Attempt" && ToNumber(value, number)) {
            Copy.NextAttempt = static_cast<std::time_t>(number);
        } else if (key == "Last-Reply") {
            Copy.LastReply = value;
        } else if (key == "Visitor-Email") {
            Copy.VisitorEmail = value;
        } else if (key == "Company") {
            Copy.Company = value;
        } else if (key == "Body-Line") {
            Copy.Body.push_back(value);
        } else {
            return false;
        }
    }
    return hasSubmission && hasCreated;
}

bool TMailOutbox::WriteDurably(const std::string& Folder, const std::string& Name, const std::string& Content) const
{
    if (!MakeDirectories(Folder, 0700) || !ReplaceFileContent(Folder + "/" + Name, Content, 0600))
        return false;
    SyncFolder(Folder);
    return true;
}

void TMailOutbox::Add(TOutboxCopy& Copy)
{
    std::string name;
    // Tries "S-1.mail", then "S-2.mail" and so on for submission "S". Both folders are searched
    // because MoveToFailed keeps the name and would otherwise replace an older failed copy.
    do
        name = Copy.Submission + "-" + std::to_string(++FSequence) + FileSuffix;
    while (Exists(FFolder + "/" + name) || Exists(FailedFolder() + "/" + name));
    if (!WriteDurably(FFolder, name, Serialize(Copy)))
        throw EOutboxError("Unable to write to " + FFolder + "/" + name);
    // Set only after the write succeeded; when Add throws, the copy has no new name.
    Copy.Name = name;
}

bool TMailOutbox::Update(const TOutboxCopy& Copy)
{
    return WriteDurably(FFolder, Copy.Name, Serialize(Copy));
}

void TMailOutbox::Remove(const TOutboxCopy& Copy)
{
    ::unlink((FFolder + "/" + Copy.Name).c_str());
    SyncFolder(FFolder);
}

bool TMailOutbox::MoveToFailed(const TOutboxCopy& Copy)
{
    // Written to the failed folder before it is removed here: an interruption between the two
    // leaves the copy in both places, not in neither.
    if (!WriteDurably(FailedFolder(), Copy.Name, Serialize(Copy)))
        return false;
    Remove(Copy);
    return true;
}

std::vector<TOutboxCopy> TMailOutbox::Pending() const
{
    std::vector<TOutboxCopy> copies;
    DIR* folder = ::opendir(FFolder.c_str());
    if (!folder)
        return copies;
    while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        // Other files are passed over, as is one named just ".mail".
        if (name.size() <= FileSuffix.size() || name.compare(name.size() - FileSuffix.size(), FileSuffix.size(), FileSuffix) != 0)
            continue;
        std::string text;
        TOutboxCopy copy;
        // A file that cannot be read or parsed is skipped and stays on disk.
        if (!ReadFileContent(FFolder + "/" + name, text) || !Parse(text, copy))
            continue;
        copy.Name = name;
        copies.push_back(std::move(copy));
    }
    ::closedir(folder);
    // readdir gives no useful order, so the oldest copy is put first. Equal times fall back to the
    // name as text, where "S-10.mail" comes before "S-2.mail".
    std::sort(copies.begin(), copies.end(), [](const TOutboxCopy& A, const TOutboxCopy& B) {
        return A.Created != B.Created ? A.Created < B.Created : A.Name < B.Name;
    });
    return copies;
}
