#include "platform/LanHttp.h"

#include "platform/HttpTransfer.h"

#include <QObject>
#include <QTimer>

#include <algorithm>

class TLanHttp::TTransfer : public THttpTransfer {
public:
    TTransfer(const std::string& Source, const std::string& AUrl, const std::vector<std::string>& Headers,
              const std::string& ABody, TDone ADone)
        : Url(AUrl), Body(ABody), Interface("host!" + Source), Done(std::move(ADone))
    {
        CURL* easy = Easy();
        if (!Source.empty())
            curl_easy_setopt(easy, CURLOPT_INTERFACE, Interface.c_str());
        curl_easy_setopt(easy, CURLOPT_URL, Url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, TimeoutSeconds);
        for (const std::string& header : Headers)
            HeaderList = curl_slist_append(HeaderList, header.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, HeaderList);
        if (!Body.empty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, Body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(Body.size()));
        }
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBodyData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    }

    ~TTransfer() override
    {
        Cancel();
        curl_slist_free_all(HeaderList);
    }

private:
    static std::size_t OnBodyData(char* Data, std::size_t Size, std::size_t Count, void* UserData)
    {
        auto* transfer = static_cast<TTransfer*>(UserData);
        std::size_t length = Size * Count;
        std::size_t room = MaxBodySize - transfer->Answer.Body.size();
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
        TLanAnswer answer = std::move(Answer);
        done(answer);
    }

    std::string Url;
    std::string Body;
    std::string Interface;
    curl_slist* HeaderList = nullptr;
    TDone Done;
    TLanAnswer Answer;
};

TLanHttp::TLanHttp() = default;

TLanHttp::~TLanHttp() = default;

void TLanHttp::Start(const std::string& Url, const std::vector<std::string>& Headers, const std::string& Body,
                     TDone Done)
{
    Cancel();
    FTransfer = std::make_unique<TTransfer>(Source, Url, Headers, Body, Done);
    CURLcode started = FTransfer->Start();
    if (started == CURLE_OK)
        return;
    FTransfer.reset();
    TLanAnswer answer;
    answer.ErrorCode = started;
    answer.ErrorText = curl_easy_strerror(started);
    FPendingFailure = std::make_unique<QObject>();
    QTimer::singleShot(0, FPendingFailure.get(), [this, Done, answer] {
        FPendingFailure.release()->deleteLater();
        Done(answer);
    });
}

void TLanHttp::Cancel()
{
    FTransfer.reset();
    FPendingFailure.reset();
}

bool TLanHttp::Running() const
{
    return (FTransfer && FTransfer->Running()) || FPendingFailure;
}
