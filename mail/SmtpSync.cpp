// TSyncSmtpCli: each request as a blocking call that keeps the thread's
// events flowing until the client is ready again or the time limit passes.
#include "mail/SmtpProt.h"
#include "platform/loop/HandlerCalls.h"

#include <algorithm>

namespace {

// The longest single wait for the next event; any event ends it earlier.
constexpr std::int64_t LongestWaitMs = 60000;

} // namespace

TSyncSmtpCli::TSyncSmtpCli(TComponent* AOwner) : TSmtpCli(AOwner)
{
}

void TSyncSmtpCli::NotifyGetData(int LineNum, std::string& MsgLine, int MaxLen, bool& More)
{
    TSmtpCli::NotifyGetData(LineNum, MsgLine, MaxLen, More);
    if (Timeout > 0)
        Deadline = GetTickCount64() + std::int64_t{Timeout} * 1000; // a flowing body is progress
}

bool TSyncSmtpCli::WaitRequestDone()
{
    Deadline = GetTickCount64() + std::int64_t{Timeout} * 1000;
    for (;;) {
        if (State() == smtpReady)
            return RequestError == 0;
        std::int64_t now = GetTickCount64();
        if (LoopEnded() || (Timeout > 0 && now > Deadline)) {
            AbortSession();
            FErrorMessage = "426 Timeout";
            ReplyCode = 426;
            return false;
        }
        // Sleeps until an event or the deadline: the wait never spins.
        std::int64_t wait
            = Timeout > 0 ? std::clamp<std::int64_t>(Deadline - now + 1, 1, LongestWaitMs) : LongestWaitMs;
        WaitMessage(static_cast<int>(wait));
    }
}

bool TSyncSmtpCli::RunSync(void (TCustomSmtpClient::*Operation)())
{
    try {
        (this->*Operation)();
    } catch (const std::exception&) {
        return false;
    }
    return WaitRequestDone();
}

bool TSyncSmtpCli::SyncConnect()
{
    return RunSync(&TCustomSmtpClient::StartConnect);
}
bool TSyncSmtpCli::SyncHelo()
{
    return RunSync(&TCustomSmtpClient::StartHelo);
}
bool TSyncSmtpCli::SyncEhlo()
{
    return RunSync(&TCustomSmtpClient::StartEhlo);
}
bool TSyncSmtpCli::SyncAuth()
{
    return RunSync(&TCustomSmtpClient::StartAuth);
}
bool TSyncSmtpCli::SyncVrfy()
{
    return RunSync(&TCustomSmtpClient::StartVrfy);
}
bool TSyncSmtpCli::SyncMailFrom()
{
    return RunSync(&TCustomSmtpClient::StartMailFrom);
}
bool TSyncSmtpCli::SyncRcptTo()
{
    return RunSync(&TCustomSmtpClient::StartRcptTo);
}
bool TSyncSmtpCli::SyncData()
{
    return RunSync(&TCustomSmtpClient::StartData);
}
bool TSyncSmtpCli::SyncQuit()
{
    return RunSync(&TCustomSmtpClient::StartQuit);
}
bool TSyncSmtpCli::SyncRset()
{
    return RunSync(&TCustomSmtpClient::StartRset);
}
bool TSyncSmtpCli::SyncAbortSession()
{
    return RunSync(&TCustomSmtpClient::AbortSession);
}
bool TSyncSmtpCli::SyncOpenSession()
{
    return RunSync(&TCustomSmtpClient::StartOpenSession);
}
bool TSyncSmtpCli::SyncMailTransaction()
{
    return RunSync(&TCustomSmtpClient::StartMailTransaction);
}
