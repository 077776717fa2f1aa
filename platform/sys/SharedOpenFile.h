#pragma once
// A file opened for reading, locked against cooperating writers, with the
// size and time its opening found. Openings of one name in one pass of the
// loop share one: a burst of requests for a page opens it once, and a file
// changed on disk is opened afresh from the next pass on.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct TOpenFile {
    TOpenFile() = default;
    ~TOpenFile();
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;

    // Up to Count bytes from Offset, never past Size; 0 at the end or on an
    // error. A small file is read once and its bytes are given to every
    // reader of this opening.
    int ReadAt(void* Buffer, std::size_t Count, std::int64_t Offset) const;

    int Handle = -1;
    std::int64_t Size = 0;
    std::int64_t ModifiedTime = 0; // seconds since 1970 in UTC
    std::int64_t ModifiedNanoseconds = 0; // within that second

private:
    mutable std::string FSmallBytes;
    mutable bool FSmallRead = false;
};

// Throws EFOpenError when the name is no regular file that can be read and
// locked for reading.
std::shared_ptr<const TOpenFile> OpenSharedForReading(const std::string& FileName);
