#pragma once
// The access log: one line per answered request in the Combined Log Format,
// which the common log analysers read; the file is opened anew on SIGHUP,
// so that it can be rotated.

#include "platform/sys/BufferedAppendFile.h"
#include "platform/loop/SignalEvents.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

struct TAccessLogEntry {
    std::string Client;
    std::time_t Time = 0;
    std::string RequestLine;
    int Status = 0;
    std::int64_t BodyBytes = 0;
    std::string Referer;
    std::string UserAgent;
};

// The entry's line, with its line end; visitors' bytes that could end a
// field or drive a terminal are escaped.
std::string CombinedLogLine(const TAccessLogEntry& Entry);

class TAccessLog {
public:
    bool Active() const { return FFile != nullptr; }
    // The file lines are appended to; empty for none. Raises
    // EAppendFileError when the file cannot be opened (no log then).
    const std::string& FileName() const;
    void SetFileName(const std::string& FileName);
    void Add(const TAccessLogEntry& Entry);
    void Flush();

private:
    std::unique_ptr<TBufferedAppendFile> FFile;
    std::unique_ptr<TSignalListener> FHangup;
};
