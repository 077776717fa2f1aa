#pragma once
// A private config, runtime and state folder for one test: XDG_CONFIG_HOME,
// XDG_RUNTIME_DIR and XDG_STATE_HOME point into a fresh temporary folder
// until it goes.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

class TScratchHome {
public:
    TScratchHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lantana-test-XXXXXX").string();
        Root = ::mkdtemp(pattern.data());
        Config = Root + "/config";
        Runtime = Root + "/runtime";
        std::filesystem::create_directories(Runtime);
        Keep("XDG_CONFIG_HOME", Config);
        Keep("XDG_RUNTIME_DIR", Runtime);
        Keep("XDG_STATE_HOME", Root + "/state");
        Keep("HOME", Root + "/home");
    }

    ~TScratchHome()
    {
        for (auto& [name, value] : FSaved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }

    // Sets (or with no value unsets) a variable until the folder goes.
    void Keep(const std::string& Name, std::optional<std::string> Value)
    {
        const char* old = std::getenv(Name.c_str());
        bool known = false;
        for (auto& entry : FSaved)
            known = known || entry.first == Name;
        if (!known)
            FSaved.emplace_back(Name, old ? std::optional<std::string>(old) : std::nullopt);
        if (Value)
            ::setenv(Name.c_str(), Value->c_str(), 1);
        else
            ::unsetenv(Name.c_str());
    }

    std::string Root;
    std::string Config;
    std::string Runtime;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

inline std::string ReadFileBytes(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteFileBytes(const std::string& Path, const std::string& Content)
{
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
    std::ofstream(Path, std::ios::binary) << Content;
}

inline mode_t FileMode(const std::string& Path)
{
    struct stat info {};
    ::stat(Path.c_str(), &info);
    return info.st_mode & 07777;
}
