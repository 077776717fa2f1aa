#include "tracking/WebPost.h"

#include "platform/ui/Application.h"
#include "platform/net/HttpClient.h"
#include "platform/loop/Messages.h"

namespace {

// Closes its handle when it goes out of scope; declared in opening order,
// so the request closes first, then the connection, then the session.
class TInternetHandleHolder {
public:
    explicit TInternetHandleHolder(HINTERNET AHandle) : Handle(AHandle) {}
    ~TInternetHandleHolder()
    {
        if (Handle)
            InternetCloseHandle(Handle);
    }
    // A copy would close the same handle twice.
    TInternetHandleHolder(const TInternetHandleHolder&) = delete;
    TInternetHandleHolder& operator=(const TInternetHandleHolder&) = delete;

    HINTERNET Handle;
};

constexpr std::size_t ErrorTextSize = 1025;

} // namespace

TWebPost::TWebPost(TComponent* AOwner) : TComponent(AOwner), FItems(this) {}

bool TWebPost::Post()
{
    std::string body = EncodeFormItems(FItems);
    TInternetHandleHolder internet(InternetOpenA("TWebPost"));
    TInternetHandleHolder connection(InternetConnectA(internet.Handle, Server, ServerPort));
    TInternetHandleHolder request(HttpOpenRequestA(connection.Handle, "POST", Action));
    // Cleared before sending, so a failed post does not leave the previous answer behind.
    FResponse.clear();
    if (!HttpSendRequestA(request.Handle, "Content-Type: application/x-www-form-urlencoded", body)) {
        ReportSendError();
        return false;
    }
    char block[ReadBlockSize];
    for (;;) {
        ProcessMessages();
        DWORD read = 0;
        if (!InternetReadFile(request.Handle, block, ReadBlockSize, read))
            return false;
        FResponse.append(block, read);
        // A block that is not full ends the answer. With 5000 bytes the reads give 4096 and 904;
        // with exactly 4096, a second read of 0 ends the loop.
        if (read < ReadBlockSize)
            return true;
    }
}

void TWebPost::ReportSendError()
{
    DWORD code = InternetGetLastError();
    // Without an error code nothing is reported, though Post still returns false.
    if (code == 0)
        return;
    std::string text = InternetErrorMessage(code).substr(0, ErrorTextSize - 1);
    DoError(text, static_cast<std::int32_t>(code));
}

void TWebPost::DoError(const std::string& ErrorStr, std::int32_t ErrorCode)
{
    if (OnError)
        OnError(this, ErrorStr, ErrorCode);
    else
        Application->ShowException(ErrorStr);
}
