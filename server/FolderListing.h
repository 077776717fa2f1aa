#pragma once
// A folder's own page, for a site that lists the folders without their
// default document, and the way from a folder's name to that page.

#include "server/HttpText.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TFolderEntry {
    std::string Name;
    bool Folder = false;
    std::int64_t Size = 0;
    TDateTime Modified = 0;
};

// True for a file or folder (its full path) that is not served, so not listed.
using TUnlistedTest = std::function<bool(const std::string& Path)>;

// The files and folders of Folder that a request could reach, folders
// first, each group by name; false when Folder cannot be read.
bool ReadFolderEntries(const std::string& Folder, const TUnlistedTest& Unlisted, std::vector<TFolderEntry>& Entries);

// The HTML page of the entries of the folder whose decoded address is UrlPath.
std::string FolderListingPage(const std::string& UrlPath, const std::vector<TFolderEntry>& Entries);

// Every byte but the unreserved ones as %XX, so that any name is one path
// segment of a relative link.
std::string PercentEncode(const std::string& Name);

// The Location of a folder's address given without its final '/': the
// request's path as it came, with that '/', and its query. Bytes that
// could end the header line or make the address another site's are
// escaped, each naming the same file as before.
std::string FolderLocation(const std::string& Path, const std::string& Params);
