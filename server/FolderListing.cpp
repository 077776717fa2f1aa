/*
 * Reads a folder into a sorted list, turns such a list into an HTML page, and builds the address
 * that leads to the page. The links are relative, so they resolve rightly only when the browser's
 * address ends in '/', which FolderLocation adds. A name goes through PercentEncode inside a link
 * and through HtmlEscape in the visible text; neither can stand in for the other.
 */
#include "server/FolderListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

const char Hex[] = "0123456789ABCDEF";

// Closes the folder on every way out of ReadFolderEntries, an exception included.
struct TFolderClose {
    void operator()(DIR* Folder) const { ::closedir(Folder); }
};

// C is unsigned so that 0xC3 gives the indexes 12 and 3, "%C3"; a negative char would index before
// Hex.
void AppendEscape(std::string& Out, unsigned char C)
{
    Out += '%';
    Out += Hex[C >> 4];
    Out += Hex[C & 0x0F];
}

bool Unreserved(unsigned char C)
{
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '.' ||
           C == '_' || C == '~';
}

// The text takes 16 characters for a year of four digits: time 0 gives "1970-01-01 00:00".
std::string ListingDate(TDateTime Time)
{
    std::tm utc {};
    gmtime_r(&Time, &utc);
    char text[32];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &utc);
    return std::string(text, length);
}

} // namespace

bool ReadFolderEntries(const std::string& Folder, const TUnlistedTest& Unlisted, std::vector<TFolderEntry>& Entries)
{
    std::unique_ptr<DIR, TFolderClose> folder(::opendir(Folder.c_str()));
    if (!folder)
        return false;
    const std::string prefix = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
    // Cleared only once the folder is open: after a false, Entries still holds what it held
    // before.
    Entries.clear();
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = prefix + name;
        // What the link points to, as a request would reach it; a link to
        // nothing, a device or a socket is no page.
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)))
            continue;
        // An empty Unlisted hides nothing.
        if (Unlisted && Unlisted(path))
            continue;
        Entries.push_back({name, S_ISDIR(info.st_mode), S_ISDIR(info.st_mode) ? 0 : info.st_size, info.st_mtime});
    }
    // readdir promises no order. Names compare byte by byte, so "Zeta" comes before "alpha".
    std::sort(Entries.begin(), Entries.end(), [](const TFolderEntry& a, const TFolderEntry& b) {
        return a.Folder != b.Folder ? a.Folder : a.Name < b.Name;
    });
    return true;
}

std::string FolderListingPage(const std::string& UrlPath, const std::vector<TFolderEntry>& Entries)
{
    const std::string title = "Index of " + HtmlEscape(UrlPath);
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                       "</title></head>\n<body><h1>" + title +
                       "</h1>\n<table>\n<tr><th>Name</th><th>Size</th><th>Modified (UTC)</th></tr>\n";
    // The root has no parent to link to.
    if (UrlPath != "/")
        page += "<tr><td><a href=\"../\">../</a></td><td></td><td></td></tr>\n";
    for (const TFolderEntry& entry : Entries) {
        const std::string slash = entry.Folder ? "/" : "";
        // A raw "a:b" in the link would be read as an address with the scheme "a"; encoded it is
        // "a%3Ab". The slash is added after the encoding, which would make it %2F.
        page += "<tr><td><a href=\"" + PercentEncode(entry.Name) + slash + "\">" + HtmlEscape(entry.Name) + slash +
                "</a></td><td>" + (entry.Folder ? "-" : std::to_string(entry.Size)) + "</td><td>" +
                ListingDate(entry.Modified) + "</td></tr>\n";
    }
    return page + "</table>\n</body></html>\n";
}

std::string PercentEncode(const std::string& Name)
{
    std::string out;
    out.reserve(Name.size());
    for (unsigned char c : Name) {
        if (Unreserved(c))
            out += static_cast<char>(c);
        else
            AppendEscape(out, c);
    }
    return out;
}

std::string FolderLocation(const std::string& Path, const std::string& Params)
{
    // "/docs" with the query "a=1" becomes "/docs/?a=1".
    std::string address = Path.empty() || Path[0] != '/' ? "/" + Path : Path;
    address += '/';
    if (!Params.empty())
        address += "?" + Params;
    std::string out;
    out.reserve(address.size());
    for (std::size_t i = 0; i < address.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        // "//host" and "/\host" would send the browser to another site.
        const bool leavesTheSite = i == 1 && (c == '/' || c == '\\');
        // '%' passes unchanged, so escapes already in the path are not escaped twice. "//host"
        // comes out as "/%2Fhost/".
        if (c <= 0x20 || c >= 0x7F || c == '\\' || leavesTheSite)
            AppendEscape(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}
