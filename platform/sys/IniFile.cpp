/*
 * Reads and writes single values in INI files while keeping the text of the other lines. Each call
 * stands alone: the file is read whole, split by SplitLines and searched by FindKey; a write then
 * changes the lines in memory and puts the whole file back through ReplaceFileContent. TIniFile
 * passes its calls on to the two profile functions with its file name. No content is kept between
 * calls, so a read sees what is in the file at that moment.
 */
#include "platform/sys/IniFile.h"

#include "platform/net/AsciiText.h"
#include "platform/sys/DataProtection.h"
#include "platform/sys/FileReplace.h"
#include "platform/sys/Paths.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct TProfileLine {
    std::string Text;
    std::string End; // "\n", "\r\n", or empty for a last line without one
};

// Joining every Text and End again gives Content exactly, which is how a write preserves the other
// lines. "a=1\r\nb=2" becomes {"a=1", "\r\n"} and {"b=2", ""}; a final line break adds no empty
// line.
std::vector<TProfileLine> SplitLines(const std::string& Content)
{
    std::vector<TProfileLine> lines;
    std::size_t start = 0;
    while (start < Content.size()) {
        std::size_t lf = Content.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back({Content.substr(start), ""});
            break;
        }
        std::size_t textEnd = (lf > start && Content[lf - 1] == '\r') ? lf - 1 : lf;
        lines.push_back({Content.substr(start, textEnd - start), Content.substr(textEnd, lf + 1 - textEnd)});
        start = lf + 1;
    }
    return lines;
}

std::string Trim(const std::string& S)
{
    std::size_t first = S.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    std::size_t last = S.find_last_not_of(" \t");
    return S.substr(first, last - first + 1);
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool SameName(const std::string& A, const std::string& B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(A[i]) != lower(B[i]))
            return false;
    }
    return true;
}

// The section name of a header line, or false when the line is none.
bool SectionOf(const std::string& Line, std::string& Name)
{
    std::string text = Trim(Line);
    if (text.empty() || text[0] != '[')
        return false;
    std::size_t close = text.find(']');
    // In "[Main]" the closing bracket is at 5, so 4 characters from 1 are taken. Without a closing
    // bracket the rest of the line is the name.
    Name = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

// The key name of a key line, or false for blank lines, comments and lines
// without '='.
bool KeyOf(const std::string& Line, std::string& Key)
{
    std::string text = Trim(Line);
    std::size_t equals = text.find('=');
    // Only ';' marks a comment, so "#a=1" counts as a key named "#a".
    if (text.empty() || text[0] == ';' || equals == std::string::npos)
        return false;
    Key = Trim(text.substr(0, equals));
    return !Key.empty();
}

std::string ValueOf(const std::string& Line)
{
    std::string value = Trim(Line.substr(Line.find('=') + 1));
    // One matching pair of quotes comes off after trimming, so spaces inside the quotes survive.
    // The size test lets a lone quote stand as the value.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    return value;
}

struct TKeyPlace {
    bool SectionFound = false;
    std::size_t KeyLine = std::string::npos;     // the key's line
    std::size_t SectionEnd = std::string::npos;  // after the section's last non-blank line
};

// Searches the first section of that name and stops at the next header, so a later section of the
// same name is not seen; of duplicate keys the first wins. With the lines "[A]", "x=1", a blank
// one and "[B]", looking for y in A ends with SectionEnd 2, which puts a new key right after "x=1"
// and before the blank line.
TKeyPlace FindKey(const std::vector<TProfileLine>& Lines, const std::string& Section, const std::string& Key)
{
    TKeyPlace place;
    bool inside = false;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        std::string name;
        if (SectionOf(Lines[i].Text, name)) {
            if (inside)
                break;
            inside = SameName(name, Section);
            if (inside) {
                place.SectionFound = true;
                place.SectionEnd = i + 1;
            }
            continue;
        }
        if (!inside)
            continue;
        if (!Trim(Lines[i].Text).empty())
            place.SectionEnd = i + 1;
        if (KeyOf(Lines[i].Text, name) && SameName(name, Key)) {
            place.KeyLine = i;
            return place;
        }
    }
    return place;
}


std::string WithoutTrailingSlashes(std::string Path)
{
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return Path;
}

} // namespace

std::string WindowsDirectory()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is passed over in favour of .config in the home folder.
    if (config && config[0] == '/')
        return WithoutTrailingSlashes(config);
    return WithoutTrailingSlashes(HomeDirectory()) + "/.config";
}

std::string ProfileFilePath(const std::string& FileName)
{
    if (!FileName.empty() && FileName[0] == '/')
        return FileName;
    std::string folder = WindowsDirectory();
    // The root folder already ends in a slash, so none is added to it.
    return folder == "/" ? "/" + FileName : folder + "/" + FileName;
}

std::string GetPrivateProfileString(const std::string& Section, const std::string& Key,
                                    const std::string& Default, const std::string& FileName)
{
    std::string content;
    std::string value = Default;
    if (ReadFileContent(ProfileFilePath(FileName), content)) {
        std::vector<TProfileLine> lines = SplitLines(content);
        TKeyPlace place = FindKey(lines, Section, Key);
        if (place.KeyLine != std::string::npos)
            value = ValueOf(lines[place.KeyLine].Text);
    }
    // The limit counts bytes and cuts a long Default as well as a stored value.
    if (value.size() > MaxProfileValueLength)
        value.resize(MaxProfileValueLength);
    return value;
}

void WritePrivateProfileString(const std::string& Section, const std::string& Key,
                               const std::string& Value, const std::string& FileName)
{
    std::string path = ProfileFilePath(FileName);
    std::string content;
    struct stat info {};
    bool exists = ::stat(path.c_str(), &info) == 0;
    // An existing file that cannot be read stops the write, since going on would replace it with
    // the new key alone.
    if (exists && !ReadFileContent(path, content))
        throw EIniFileException("Unable to write to " + path);
    std::vector<TProfileLine> lines = SplitLines(content);
    // Added lines take the ending of the first line, so a "\r\n" file stays one.
    std::string lineEnd = !lines.empty() && !lines[0].End.empty() ? lines[0].End : "\n";

    TKeyPlace place = FindKey(lines, Section, Key);
    if (place.KeyLine != std::string::npos) {
        // The key keeps its spelling in the file: writing 81 to PORT over "port = 80" gives
        // "port=81".
        std::string storedKey;
        KeyOf(lines[place.KeyLine].Text, storedKey);
        lines[place.KeyLine].Text = storedKey + "=" + Value;
    } else {
        std::vector<TProfileLine> added;
        if (!place.SectionFound) {
            place.SectionEnd = lines.size();
            added.push_back({"[" + Section + "]", lineEnd});
        }
        added.push_back({Key + "=" + Value, lineEnd});
        // A last line without a break gets one, or the added text would run on in it. In an empty
        // file SectionEnd is 0 and there is no line before it to look at.
        if (place.SectionEnd > 0 && lines[place.SectionEnd - 1].End.empty())
            lines[place.SectionEnd - 1].End = lineEnd;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(place.SectionEnd), added.begin(), added.end());
    }

    std::string written;
    for (const TProfileLine& line : lines)
        written += line.Text + line.End;
    if (!MakeDirectories(DirectoryOf(path)) || !ReplaceFileContent(path, written))
        throw EIniFileException("Unable to write to " + path);
    // This follows the replacement because that carries over the old mode: a 0644 file that now
    // holds a sealed text becomes 0600 here.
    KeepPrivateWhenSealed(path);
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const
{
    return GetPrivateProfileString(Section, Key, Default, FFileName);
}

int TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int Default) const
{
    int value;
    return TextToInt(ReadString(Section, Key, ""), value) ? value : Default;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Key, const std::string& Value)
{
    WritePrivateProfileString(Section, Key, Value, FFileName);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int Value)
{
    WriteString(Section, Key, std::to_string(Value));
}
