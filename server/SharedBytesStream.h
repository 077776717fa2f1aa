#pragma once
// An answer's body read from bytes that many answers share, such as a
// file's kept gzip form: none of them copies the bytes.

#include "platform/sys/Streams.h"

#include <memory>
#include <string>

class TSharedBytesStream : public TStream {
public:
    explicit TSharedBytesStream(std::shared_ptr<const std::string> Bytes)
        : FBytes(std::move(Bytes)), FSize(static_cast<std::int64_t>(FBytes->size()))
    {
    }

    int Read(void* Buffer, int Count) override;
    std::int64_t Size() const override { return FSize; }
    std::int64_t Position() const override { return FPosition; }
    void SetPosition(std::int64_t Value) override { FPosition = Value; }
    // From now on the stream is Length bytes from Offset.
    void SetSpan(std::int64_t Offset, std::int64_t Length)
    {
        FPosition = Offset;
        FSize = Offset + Length;
    }

private:
    std::shared_ptr<const std::string> FBytes;
    std::int64_t FSize = 0;
    std::int64_t FPosition = 0;
};
