#pragma once
// The gzip forms of the site's files, each made once per version of its
// file (size and modification time) and kept within a bound, the least
// recently used given up first.

#include "platform/sys/Streams.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

class TCompressionCache {
public:
    // A form larger than MaxFormBytes is not kept, and its version is sent
    // as it is: compressing it again for every request would cost the loop
    // its time. A file larger than MaxSourceBytes is never compressed.
    explicit TCompressionCache(std::size_t MaxTotalBytes = 16 * 1024 * 1024, std::size_t MaxFormBytes = 1024 * 1024,
                               std::int64_t MaxSourceBytes = 2 * 1024 * 1024);

    // The gzip form of this version of the file named Name, read from
    // Source (from its position to its end) when none is kept; nullptr when
    // this version has none.
    std::shared_ptr<const std::string> GzipForm(const std::string& Name, std::int64_t Size, std::int64_t ModifiedTimeNs,
                                                TStream& Source);

    // What the kept forms and their entries take, never above MaxTotalBytes.
    std::size_t TotalBytes() const { return FTotalBytes; }

private:
    struct TEntry {
        std::string Name;
        std::int64_t Size = 0;
        std::int64_t ModifiedTimeNs = 0;
        std::shared_ptr<const std::string> Form; // nullptr: this version has none
        std::size_t Bytes() const;
    };
    using TEntries = std::list<TEntry>; // the most recently used first

    void Keep(TEntry Entry);
    void Drop(TEntries::iterator Entry);

    std::size_t FMaxTotalBytes;
    std::size_t FMaxFormBytes;
    std::int64_t FMaxSourceBytes;
    std::size_t FTotalBytes = 0;
    TEntries FEntries;
    std::unordered_map<std::string, TEntries::iterator> FByName;
};

// The cache of every connection of the process.
TCompressionCache& SiteCompressionCache();
