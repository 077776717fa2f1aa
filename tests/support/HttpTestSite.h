#pragma once
// A temporary folder of files for a server to serve; removed with the object.

#include <ctime>
#include <string>

class THttpTestSite {
public:
    THttpTestSite();
    ~THttpTestSite();
    THttpTestSite(const THttpTestSite&) = delete;
    THttpTestSite& operator=(const THttpTestSite&) = delete;

    // The folder itself, without a trailing '/'.
    const std::string& Root() const { return FRoot; }
    std::string PathOf(const std::string& Relative) const { return FRoot + "/" + Relative; }

    // Writes a file (folders on the way are made) with the given last-write time.
    void Write(const std::string& Relative, const std::string& Content, std::time_t Modified = 1015337229);
    void MakeFolder(const std::string& Relative);
    // A sparse file of Size bytes (reads as zero bytes).
    void WriteSparse(const std::string& Relative, long long Size, std::time_t Modified = 1015337229);

private:
    std::string FRoot;
};
