#pragma once
// What a file answer sends: the whole file, a part of it, or only a head,
// as the request's conditions and range ask.

#include "server/HttpText.h"

#include <cstdint>
#include <string>

// The request's header values that shape a file answer; empty when absent.
struct TFileAnswerRequest {
    bool RangesApply = false; // GET: a range may be asked for
    std::string Range;
    std::string IfRange;
    std::string IfModifiedSince;
    std::string IfNoneMatch;
};

struct TFileAnswer {
    int Status = 200; // 200, 206, 304 or 416
    // The body as the head describes it: Length bytes of the file from Offset.
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
};

// EntityTag: the tag of the form the answer sends; empty where the server
// gives none.
TFileAnswer ChooseFileAnswer(const TFileAnswerRequest& Request, std::int64_t Size, TDateTime LastModified,
                             const std::string& EntityTag = "");

// The lines that tell which form of the file an answer sends; none of
// them is in the head when all are empty.
struct TRepresentationLines {
    std::string EntityTag;
    std::string ContentEncoding; // empty: the file as it is
    bool VaryAcceptEncoding = false;
};

// The status line and header lines, up to and including the empty line;
// ConnectionLine is the last header line.
std::string FileAnswerHead(const std::string& Version, const TFileAnswer& Answer, const std::string& ContentType,
                           std::int64_t Size, TDateTime LastModified,
                           const std::string& ConnectionLine = "Connection: close\r\n",
                           const TRepresentationLines& Lines = {});
