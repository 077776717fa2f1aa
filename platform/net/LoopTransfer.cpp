#include "platform/net/LoopTransfer.h"

TLoopTransfer::~TLoopTransfer()
{
    Cancel(); // libcurl may read the header lines until then
    curl_slist_free_all(FHeaders);
}

void TLoopTransfer::SetHeaders(const std::vector<std::string>& Lines)
{
    for (const std::string& line : Lines)
        FHeaders = curl_slist_append(FHeaders, line.c_str());
    curl_easy_setopt(Easy(), CURLOPT_HTTPHEADER, FHeaders);
}
