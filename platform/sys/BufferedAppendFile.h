#pragma once
// A file that lines are appended to without holding the loop: they wait in
// memory and are written at least once a second, at once when many wait,
// and at the end.

#include "platform/loop/Exception.h"
#include "platform/loop/Timer.h"

#include <string>
#include <string_view>

LANTANA_EXCEPTION(EAppendFileError, Exception);

class TBufferedAppendFile {
public:
    // Opens FileName for appending, creating it readable by the owner only;
    // raises EAppendFileError when it cannot.
    explicit TBufferedAppendFile(std::string FileName);
    ~TBufferedAppendFile();
    TBufferedAppendFile(const TBufferedAppendFile&) = delete;
    TBufferedAppendFile& operator=(const TBufferedAppendFile&) = delete;

    const std::string& FileName() const { return FFileName; }
    void Append(std::string_view Text);
    void Flush();
    // Writes what waits to the file opened so far, then opens the name anew
    // (the old file may have been moved away); false, and the old file
    // kept, when the name cannot be opened.
    bool Reopen();

private:
    static constexpr std::size_t FlushAt = 64 * 1024;

    std::string FFileName;
    int FHandle = -1;
    std::string FPending;
    TTimer FFlushTimer;
};
