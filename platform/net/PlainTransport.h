#pragma once
// A session's bytes as they are, straight to and from the connection.

#include "platform/net/Transport.h"

class TPlainTransport final : public TTransport {
public:
    // Handle: the socket's own, followed as it changes.
    explicit TPlainTransport(const int& Handle) : FHandle(Handle) {}

    ssize_t Read(char* Buffer, std::size_t Size) override;
    ssize_t Write(const char* Data, std::size_t Size, bool More) override;
    ssize_t SendFile(int File, std::int64_t Offset, std::size_t Count) override;
    bool Shutdown() override;
    bool ShutdownWaiting() const override { return false; }
    void EndCleanly() override {}
    bool Pending() const override { return false; }
    std::size_t ReadPerPass() const override { return 0; }
    bool ReadWaitsForWritable() const override { return false; }
    bool WriteWaitsForReadable() const override { return false; }

private:
    const int& FHandle;
};
