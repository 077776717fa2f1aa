#pragma once
// The gzip file an owner may put beside a file of the site ("name.gz").

#include "platform/sys/Streams.h"

#include <cstdint>
#include <memory>
#include <string>

// The file FileName + ".gz", opened, when it is newer than the file's time
// (ns since 1970); nullptr otherwise. Look-ups of one name in one pass of
// the loop share one, as its openings do.
std::unique_ptr<TFileStream> NewerGzipBeside(const std::string& FileName, std::int64_t FileModifiedTimeNs);
