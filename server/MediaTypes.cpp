/*
 * Reads a mime.types table into a map once and answers lookups from it.
 */
#include "server/MediaTypes.h"

#include "platform/net/AsciiText.h"

#include <fstream>
#include <sstream>

std::unordered_map<std::string, std::string> ReadMediaTypes(const std::string& FileName)
{
    std::unordered_map<std::string, std::string> types;
    std::ifstream file(FileName);
    std::string line;
    while (std::getline(file, line)) {
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string type;
        std::string extension;
        if (!(words >> type) || type.find('/') == std::string::npos)
            continue;
        while (words >> extension)
            types.emplace(LowerCase(extension), type);
    }
    return types;
}

const std::string* SystemMediaType(const std::string& Extension)
{
    // The map lives until the program ends and is not changed after loading, so returned pointers
    // stay valid.
    static const std::unordered_map<std::string, std::string> types = ReadMediaTypes("/etc/mime.types");
    auto it = types.find(Extension);
    return it == types.end() ? nullptr : &it->second;
}
