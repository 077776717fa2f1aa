/*
 * Runs one GET at a time and reports its outcome through a callback. Start builds a TTransfer from
 * the public settings, which collects the answer and passes it to Done when the transfer ends. A
 * transfer that cannot be started is reported through a zero timer instead. Later changes to the
 * settings do not affect a request already started.
 */
#include "platform/HttpsGet.h"

#include "platform/HttpTransfer.h"

#include <QObject>
#include <QTimer>

#include <algorithm>

class THttpsGet::TTransfer : public THttpTransfer {
public:
    TTransfer(const THttpsGet& Request, const std::string& AUrl, TDone ADone) : Url(AUrl), Done(std::move(ADone))
    {
        CURL* easy = Easy();
        curl_easy_setopt(easy, CURLOPT_URL, Url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!Request.CaFile.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, Request.CaFile.c_str());
        curl_easy_setopt(easy, CURLOPT_USERAGENT, Request.UserAgent.c_str());
        if (!Request.User.empty()) {
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(easy, CURLOPT_USERNAME, Request.User.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, Request.Password.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, TimeoutSeconds);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBodyData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    }

    THttpsAnswer Answer;

private:
    static std::size_t OnBodyData(char* Data, std::size_t Size, std::size_t Count, void* UserData)
    {
        auto* transfer = static_cast<TTransfer*>(UserData);
        std::size_t length = Size * Count;
        // Body never exceeds MaxBodySize, so this cannot wrap. With 65000 bytes stored and 1000
        // arriving, room is 536 and 536 bytes are kept; the full 1000 is still returned, because a
        // smaller count would make libcurl fail the transfer.
        std::size_t room = MaxBodySize - transfer->Answer.Body.size();
        transfer->Answer.Body.append(Data, std::min(length, room));
        return length;
    }

    void TransferDone(CURLcode Result) override
    {
        Answer.ErrorCode = Result;
        if (Result != CURLE_OK)
            Answer.ErrorText = curl_easy_strerror(Result);
        // An HTTP error such as 404 is still an answer: ErrorCode stays 0 and Status tells.
        curl_easy_getinfo(Easy(), CURLINFO_RESPONSE_CODE, &Answer.Status);
        // The handler may start the next request, which destroys this one.
        TDone done = std::move(Done);
        THttpsAnswer answer = std::move(Answer);
        done(answer);
    }

    std::string Url;
    TDone Done;
};

// Defined here because the unique_ptr members need the complete types to delete them.
THttpsGet::THttpsGet() = default;

THttpsGet::~THttpsGet() = default;

void THttpsGet::Start(const std::string& Url, TDone Done)
{
    Cancel();
    // Done is copied, not moved, because the failure path below still needs it.
    FTransfer = std::make_unique<TTransfer>(*this, Url, Done);
    CURLcode started = FTransfer->Start();
    if (started == CURLE_OK)
        return;
    FTransfer.reset();
    // Told from the loop like every other outcome; not once this is gone.
    THttpsAnswer answer;
    answer.ErrorCode = started;
    answer.ErrorText = curl_easy_strerror(started);
    FPendingFailure = std::make_unique<QObject>();
    QTimer::singleShot(0, FPendingFailure.get(), [this, Done, answer] {
        // Running() must be false before Done is called, and Done may start a new request. The
        // object is released and deleted later because its own timer call is still executing.
        FPendingFailure.release()->deleteLater();
        Done(answer);
    });
}

void THttpsGet::Cancel()
{
    FTransfer.reset();
    FPendingFailure.reset();
}

bool THttpsGet::Running() const
{
    return (FTransfer && FTransfer->Running()) || FPendingFailure;
}
