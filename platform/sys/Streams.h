#pragma once
// Byte streams an answer is sent from: a file, or text prepared in memory.

#include "platform/loop/Exception.h"
#include "platform/sys/SharedOpenFile.h"

#include <cstdint>
#include <memory>
#include <string>

LANTANA_EXCEPTION(EFOpenError, Exception);

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to Count bytes at the current position; 0 at the end.
    virtual int Read(void* Buffer, int Count) = 0;
    virtual std::int64_t Size() const = 0;
    virtual std::int64_t Position() const = 0;
    virtual void SetPosition(std::int64_t Value) = 0;
    // The open file the bytes come from, read at Position; -1 when they are
    // not a file's.
    virtual int FileHandle() const { return -1; }
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string AData) : FData(std::move(AData)) {}

    void Write(const std::string& Text) { FData.append(Text); }
    const std::string& Data() const { return FData; }

    int Read(void* Buffer, int Count) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(FData.size()); }
    std::int64_t Position() const override { return FPosition; }
    void SetPosition(std::int64_t Value) override { FPosition = Value; }

private:
    std::string FData;
    std::int64_t FPosition = 0;
};

// A file opened for reading; while it is open, cooperating writers that
// take the file's lock wait (others may read it, nobody may write it).
// Streams of one name opened in one pass of the loop read one open file,
// each at its own position.
class TFileStream : public TStream {
public:
    explicit TFileStream(const std::string& FileName);

    int Read(void* Buffer, int Count) override;
    std::int64_t Size() const override { return FSize; }
    std::int64_t Position() const override { return FPosition; }
    void SetPosition(std::int64_t Value) override { FPosition = Value; }
    int FileHandle() const override { return FFile->Handle; }
    // The file's last-write time, seconds since 1970 in UTC.
    std::int64_t ModifiedTime() const { return FFile->ModifiedTime; }
    // The same time in nanoseconds: a file rewritten within a second is
    // another version of it.
    std::int64_t ModifiedTimeNs() const { return FFile->ModifiedTime * 1000000000 + FFile->ModifiedNanoseconds; }
    // From now on the stream is Length bytes of the file from Offset:
    // reading starts there and Size() is where it ends.
    void SetSpan(std::int64_t Offset, std::int64_t Length)
    {
        FPosition = Offset;
        FSize = Offset + Length;
    }

private:
    std::shared_ptr<const TOpenFile> FFile;
    std::int64_t FSize = 0;
    std::int64_t FPosition = 0;
};
