#pragma once
// The system's table of media types by file extension (mime.types: a type,
// then the extensions that have it), for the types the site's own table
// does not name.

#include <string>
#include <unordered_map>

// Extension (lower-case, no dot) to type; the first line naming an
// extension gives its type. Empty when the file cannot be read.
std::unordered_map<std::string, std::string> ReadMediaTypes(const std::string& FileName);

// The type /etc/mime.types gives Extension (lower-case), read once;
// nullptr when it names none.
const std::string* SystemMediaType(const std::string& Extension);
