/*
 * Offers blocking-style HTTP calls on top of transfers that the event loop runs. Session,
 * connection and request handles are made in that order, each copying what it needs from the one
 * before; a request is then sent once and read in blocks. Libcurl's callbacks fill the request's
 * buffer and flags while Drive pumps the loop until the caller's condition holds. Failures leave
 * their code in the shared LastError, which the opening, sending, reading and closing calls reset
 * first.
 */
#include "platform/net/HttpClient.h"

#include "platform/loop/HandlerCalls.h"
#include "platform/net/HttpTransfer.h"
#include "platform/loop/Messages.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <functional>

// Common base of the handles. Being polymorphic, it lets each call check by dynamic_cast which
// kind it was given, and lets one delete close them all.
struct TInternetHandle {
    virtual ~TInternetHandle() = default;
};

namespace {

// The longest single wait for the next event; any event ends it earlier.
constexpr int LongestWaitMs = 60000;

// Like the system library's: a server that stops answering is given up.
constexpr long ConnectTimeoutSeconds = 60;
// Together with a limit of 1 byte per second: a transfer slower than that for 60 seconds is ended
// with a timeout error.
constexpr long StalledTimeoutSeconds = 60;

DWORD LastError = 0;

bool Fail(DWORD ErrorCode)
{
    LastError = ErrorCode;
    return false;
}

struct TSession : TInternetHandle {
    std::string Agent;
};

// Holds copies and no pointer to the session, so the session may be closed first.
struct TServerConnection : TInternetHandle {
    std::string Agent;
    std::string Server;
    int Port = 0;
};

// One request and its answer, both a handle and a transfer. It owns the URL and header list, which
// libcurl uses without copying while the transfer runs.
struct TRequest : TInternetHandle, THttpTransfer {
    ~TRequest() override
    {
        // Must come before the cleanup below: the base destructor also cancels, but only after the
        // URL and header list are gone.
        Cancel();
        if (Url)
            curl_url_cleanup(Url);
        curl_slist_free_all(HeaderList);
    }

    // Only records the end; Drive sees it once WaitMessage returns.
    void TransferDone(CURLcode AResult) override
    {
        Finished = true;
        Result = AResult;
    }

    std::string Agent;
    std::string Server;
    int Port = 0;
    std::string Verb;
    std::string Object;

    CURLU* Url = nullptr;
    curl_slist* HeaderList = nullptr;
    // Set by the first send, successful or not; a request cannot be sent twice.
    bool Sent = false;
    bool HeaderDone = false;
    bool Finished = false;
    CURLcode Result = CURLE_OK;
    std::string Received; // answer bytes not yet read
};

std::size_t OnHeaderLine(char* Data, std::size_t Size, std::size_t Count, void* UserData)
{
    auto* request = static_cast<TRequest*>(UserData);
    std::size_t length = Size * Count;
    // An empty line ends a header block, with CR LF or a bare LF.
    bool blank = (length == 2 && Data[0] == '\r' && Data[1] == '\n') || (length == 1 && Data[0] == '\n');
    if (blank) {
        long status = 0;
        curl_easy_getinfo(request->Easy(), CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200) // an interim 1xx answer is followed by the real one
            request->HeaderDone = true;
    }
    // Any other count would make libcurl fail the transfer.
    return length;
}

std::size_t OnBodyData(char* Data, std::size_t Size, std::size_t Count, void* UserData)
{
    auto* request = static_cast<TRequest*>(UserData);
    // Body bytes mean that the header is over, whatever lines were seen before.
    request->HeaderDone = true;
    request->Received.append(Data, Size * Count);
    return Size * Count;
}

// Serves the loop until Enough() holds or the transfer has ended; false
// when the program is ending, which gives the transfer up.
bool Drive(TRequest& Request, const std::function<bool()>& Enough)
{
    while (!Request.Finished && !Enough()) {
        if (LoopEnded()) {
            // After Cancel no TransferDone will come, so the end is recorded by hand; later calls
            // then find the request finished and do not wait again.
            Request.Cancel();
            Request.Finished = true;
            Request.Result = CURLE_ABORTED_BY_CALLBACK;
            return false;
        }
        WaitMessage(LongestWaitMs);
    }
    return true;
}

CURLcode BuildUrl(TRequest& Request)
{
    // Request owns the URL from here on, also when a part is refused below; its destructor frees
    // it.
    Request.Url = curl_url();
    if (!Request.Url)
        return CURLE_OUT_OF_MEMORY;
    std::string port = std::to_string(Request.Port);
    if (curl_url_set(Request.Url, CURLUPART_SCHEME, "http", 0) != CURLUE_OK ||
        curl_url_set(Request.Url, CURLUPART_HOST, Request.Server.c_str(), 0) != CURLUE_OK ||
        curl_url_set(Request.Url, CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK ||
        curl_url_set(Request.Url, CURLUPART_PATH, Request.Object.c_str(), 0) != CURLUE_OK)
        return CURLE_URL_MALFORMAT;
    return CURLE_OK;
}

CURLcode Prepare(TRequest& Request, const std::string& Headers, const std::string& Body)
{
    CURLcode result = BuildUrl(Request);
    if (result != CURLE_OK)
        return result;
    // Splits at CR LF and skips empty lines: "A: 1\r\n\r\nB: 2" gives the pieces 0 to 4, an empty
    // one at 6, and 8 to 12; start then becomes 14, past the end. The last line needs no CR LF.
    std::size_t start = 0;
    while (start < Headers.size()) {
        std::size_t end = Headers.find("\r\n", start);
        if (end == std::string::npos)
            end = Headers.size();
        if (end > start) {
            // On failure the old list remains valid and stays in HeaderList, so it is still freed.
            curl_slist* list = curl_slist_append(Request.HeaderList, Headers.substr(start, end - start).c_str());
            if (!list)
                return CURLE_OUT_OF_MEMORY;
            Request.HeaderList = list;
        }
        start = end + 2;
    }
    // The body goes at once: not every server answers "100 Continue".
    curl_slist* list = curl_slist_append(Request.HeaderList, "Expect:");
    if (!list)
        return CURLE_OUT_OF_MEMORY;
    Request.HeaderList = list;

    CURL* easy = Request.Easy();
    curl_easy_setopt(easy, CURLOPT_CURLU, Request.Url);
    // Keeps "/../" and "/./" in the path as the caller wrote them.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, StalledTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, Request.Agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, Request.HeaderList);
    // The size must be set before the copy below; otherwise libcurl would measure the body up to
    // its first zero byte.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, Body.data());
    // Body options make libcurl choose POST; this puts the caller's verb on the request line
    // instead.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, Request.Verb.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    // Passed as TRequest*, the type the callbacks cast back to. With two base classes, a base
    // pointer may hold a different address.
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &Request);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBodyData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &Request);
    return Request.Start();
}

} // namespace

HINTERNET InternetOpenA(const std::string& Agent)
{
    LastError = 0;
    auto* session = new TSession;
    session->Agent = Agent;
    return session;
}

HINTERNET InternetConnectA(HINTERNET Internet, const std::string& ServerName, int ServerPort)
{
    LastError = 0;
    // A null handle and one of another kind both give nullptr here.
    auto* session = dynamic_cast<TSession*>(Internet);
    if (!session) {
        Fail(CURLE_FAILED_INIT);
        return nullptr;
    }
    auto* connection = new TServerConnection;
    connection->Agent = session->Agent;
    connection->Server = ServerName;
    connection->Port = ServerPort;
    return connection;
}

HINTERNET HttpOpenRequestA(HINTERNET Connect, const std::string& Verb, const std::string& ObjectName)
{
    LastError = 0;
    auto* connection = dynamic_cast<TServerConnection*>(Connect);
    if (!connection) {
        Fail(CURLE_FAILED_INIT);
        return nullptr;
    }
    TRequest* request = nullptr;
    // The transfer's constructor throws when it gets no curl handle; callers get nullptr and an
    // error code instead.
    try {
        request = new TRequest;
    } catch (const std::exception&) {
        Fail(CURLE_OUT_OF_MEMORY);
        return nullptr;
    }
    request->Agent = connection->Agent;
    request->Server = connection->Server;
    request->Port = connection->Port;
    request->Verb = Verb;
    request->Object = ObjectName;
    return request;
}

bool HttpSendRequestA(HINTERNET Request, const std::string& Headers, const std::string& Optional)
{
    LastError = 0;
    auto* request = dynamic_cast<TRequest*>(Request);
    if (!request || request->Sent)
        return Fail(CURLE_FAILED_INIT);
    request->Sent = true;
    CURLcode prepared = Prepare(*request, Headers, Optional);
    if (prepared != CURLE_OK) {
        // Nothing was started, so a later read must find the request finished rather than wait for
        // it.
        request->Finished = true;
        request->Result = prepared;
        return Fail(prepared);
    }
    if (!Drive(*request, [request] { return request->HeaderDone; }))
        return false; // the program is ending: nothing to report
    // A break after the header is left for InternetReadFile to report, once the bytes that did
    // arrive have been read. The HTTP status is not judged: a 404 counts as sent.
    if (request->Finished && request->Result != CURLE_OK && !request->HeaderDone)
        return Fail(request->Result);
    return true;
}

bool InternetReadFile(HINTERNET File, void* Buffer, DWORD NumberOfBytesToRead, DWORD& NumberOfBytesRead)
{
    LastError = 0;
    NumberOfBytesRead = 0;
    auto* request = dynamic_cast<TRequest*>(File);
    if (!request || !request->Sent)
        return Fail(CURLE_FAILED_INIT);
    Drive(*request, [request, NumberOfBytesToRead] { return request->Received.size() >= NumberOfBytesToRead; });
    // Full blocks are handed out even after a broken transfer. With 10 bytes received and blocks
    // of 4, two reads succeed and the third fails, as only 2 bytes remain.
    if (request->Received.size() < NumberOfBytesToRead && request->Result != CURLE_OK)
        return Fail(request->Result);
    std::size_t count = std::min<std::size_t>(request->Received.size(), NumberOfBytesToRead);
    std::memcpy(Buffer, request->Received.data(), count);
    request->Received.erase(0, count);
    NumberOfBytesRead = static_cast<DWORD>(count);
    return true;
}

bool InternetCloseHandle(HINTERNET Internet)
{
    LastError = 0;
    if (!Internet)
        return Fail(CURLE_FAILED_INIT);
    // Deleting a request that is still running cancels its transfer.
    delete Internet;
    return true;
}

DWORD InternetGetLastError()
{
    return LastError;
}

std::string InternetErrorMessage(DWORD ErrorCode)
{
    return curl_easy_strerror(static_cast<CURLcode>(ErrorCode));
}
