#pragma once
// The transfer of a loop request (platform/LoopRequest.h): it keeps the
// answer's body up to a bound and hands the answer to its handler once.

#include "platform/net/HttpTransfer.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class TLoopTransfer : public THttpTransfer {
public:
    ~TLoopTransfer() override;

    // Whole header lines sent with the request.
    void SetHeaders(const std::vector<std::string>& Lines);
    // Ends a transfer that could not start as libcurl ends the others.
    void Fail(CURLcode Result) { TransferDone(Result); }

private:
    curl_slist* FHeaders = nullptr;
};

// TAnswer: a TLoopAnswer, or one with more of the answer.
template <class TAnswer>
class TAnswerTransfer : public TLoopTransfer {
public:
    using TDone = std::function<void(const TAnswer&)>;

    TAnswerTransfer(std::size_t MaxBodySize, TDone ADone) : FMaxBodySize(MaxBodySize), Done(std::move(ADone))
    {
        curl_easy_setopt(Easy(), CURLOPT_WRITEFUNCTION, &OnBodyData);
        curl_easy_setopt(Easy(), CURLOPT_WRITEDATA, this);
    }

    TAnswer Answer;

private:
    static std::size_t OnBodyData(char* Data, std::size_t Size, std::size_t Count, void* UserData)
    {
        auto* transfer = static_cast<TAnswerTransfer*>(UserData);
        std::size_t length = Size * Count;
        std::size_t room = transfer->FMaxBodySize - transfer->Answer.Body.size();
        transfer->Answer.Body.append(Data, std::min(length, room));
        return length;
    }

    void TransferDone(CURLcode Result) override
    {
        Answer.ErrorCode = Result;
        if (Result != CURLE_OK)
            Answer.ErrorText = curl_easy_strerror(Result);
        curl_easy_getinfo(Easy(), CURLINFO_RESPONSE_CODE, &Answer.Status);
        // The handler may start the next request, which destroys this one.
        TDone done = std::move(Done);
        TAnswer answer = std::move(Answer);
        done(answer);
    }

    std::size_t FMaxBodySize;
    TDone Done;
};
