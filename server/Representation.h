#pragma once
// Which form of a file an answer sends: the file as it is, a gzip file the
// owner put beside it, or the file's kept gzip form; with the tag and the
// header lines that tell it.

#include "server/CompressionCache.h"
#include "server/FileAnswer.h"
#include "server/SharedBytesStream.h"

#include "platform/sys/Streams.h"

#include <cstdint>
#include <memory>
#include <string>

// Files of a compressible type from this size on are compressed.
constexpr std::int64_t MinCompressedFileBytes = 1024;

// The request's header values that choose the form; empty when absent.
struct TRepresentationRequest {
    std::string AcceptEncoding;
    std::string Range; // a part is only ever of the file as it is
};

class TRepresentation {
public:
    // The file as it is, with no line of its own: the answer's head stays
    // as it always was.
    explicit TRepresentation(std::unique_ptr<TFileStream> File);
    TRepresentation(std::unique_ptr<TFileStream> File, TRepresentationLines Lines);
    TRepresentation(std::shared_ptr<const std::string> Form, TDateTime LastModified, TRepresentationLines Lines);

    std::int64_t Size() const { return FSize; }
    TDateTime LastModified() const { return FLastModified; }
    const TRepresentationLines& Lines() const { return FLines; }
    // The body as Length bytes from Offset; the representation keeps none.
    std::unique_ptr<TStream> TakeBody(std::int64_t Offset, std::int64_t Length);

private:
    std::unique_ptr<TFileStream> FFile;
    std::unique_ptr<TSharedBytesStream> FForm;
    std::int64_t FSize = 0;
    TDateTime FLastModified = NoDateTime;
    TRepresentationLines FLines;
};

// The form for this request of the file File has opened as FileName, of
// type ContentType, with its weak tag; compressible types vary with
// Accept-Encoding and say so.
TRepresentation ChooseRepresentation(const TRepresentationRequest& Request, const std::string& FileName,
                                     const std::string& ContentType, std::unique_ptr<TFileStream> File,
                                     TCompressionCache& Cache);
