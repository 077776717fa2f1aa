/*
 * Connects libcurl's multi interface to the event loop. Start adds a transfer to the shared multi
 * handle; libcurl then asks through OnSocket and OnTimer for the sockets and the timeout it wants
 * watched. When either fires, Act lets libcurl work and FinishTransfers hands ended transfers to
 * their TransferDone. Both callbacks run inside libcurl calls, so they only adjust watches and the
 * timer.
 */
#include "platform/net/HttpTransfer.h"

#include "platform/loop/Exception.h"
#include "platform/loop/HandleWatch.h"
#include "platform/loop/HandlerCalls.h"
#include "platform/loop/Timer.h"

#include <memory>
#include <unordered_map>

namespace {

void EnsureGlobalInit()
{
    // The static makes the global setup run once, at first use.
    static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialized;
}

} // namespace

struct TTransferLoop {
    // One of libcurl's sockets in the loop's watch.
    class TSocket : public THandleWatch {
    public:
        TSocket(TTransferLoop& ALoop, curl_socket_t AHandle) : Loop(ALoop), Handle(AHandle) { Watch(Handle); }

    protected:
        void Readable() override { Loop.Act(Handle, CURL_CSELECT_IN); }
        void Writable() override { Loop.Act(Handle, CURL_CSELECT_OUT); }

    private:
        TTransferLoop& Loop;
        curl_socket_t Handle;
    };

    CURLM* Multi = nullptr;
    // CURL_SOCKET_TIMEOUT tells libcurl that its time has run out, with no socket involved.
    TLoopTimer Timer{[this] { Act(CURL_SOCKET_TIMEOUT, 0); }};
    std::unordered_map<curl_socket_t, std::unique_ptr<TSocket>> Sockets;

    static TTransferLoop& Instance()
    {
        static TTransferLoop* loop = new TTransferLoop; // lives as long as the thread's loop
        return *loop;
    }

    TTransferLoop()
    {
        EnsureGlobalInit();
        Multi = curl_multi_init();
        // A missing multi handle shows up in Start, which then returns an error.
        if (!Multi)
            return;
        curl_multi_setopt(Multi, CURLMOPT_SOCKETFUNCTION, &OnSocket);
        curl_multi_setopt(Multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(Multi, CURLMOPT_TIMERFUNCTION, &OnTimer);
        curl_multi_setopt(Multi, CURLMOPT_TIMERDATA, this);
    }

    static int OnSocket(CURL*, curl_socket_t Handle, int What, void* UserData, void*)
    {
        auto& loop = *static_cast<TTransferLoop*>(UserData);
        if (What == CURL_POLL_REMOVE) {
            loop.Sockets.erase(Handle); // before libcurl closes it
            return 0;
        }
        // An exception must not pass through libcurl's C code.
        try {
            auto it = loop.Sockets.find(Handle);
            if (it == loop.Sockets.end())
                it = loop.Sockets.emplace(Handle, std::make_unique<TSocket>(loop, Handle)).first;
            // Called again whenever the wanted directions change; CURL_POLL_INOUT has both bits,
            // so it switches on both.
            it->second->SetRead(What & CURL_POLL_IN);
            it->second->SetWrite(What & CURL_POLL_OUT);
        } catch (const std::exception&) {
            return -1; // libcurl fails the transfers of that socket
        }
        return 0;
    }

    static int OnTimer(CURLM*, long TimeoutMs, void* UserData)
    {
        TLoopTimer& timer = static_cast<TTransferLoop*>(UserData)->Timer;
        // Libcurl passes -1 to drop its timer.
        if (TimeoutMs < 0)
            timer.Stop();
        else
            timer.Start(static_cast<int>(TimeoutMs)); // 0: from the loop, not from within libcurl
        return 0;
    }

    // The socket may be gone when this returns, its watch with it.
    void Act(curl_socket_t Handle, int Events)
    {
        int running = 0;
        curl_multi_socket_action(Multi, Handle, Events, &running);
        // The call above only queues the results of ended transfers, so the queue is emptied after
        // each one.
        FinishTransfers();
    }

    // A finished transfer's handler may start, cancel or destroy transfers,
    // and may pump the loop: each message is taken afresh.
    void FinishTransfers()
    {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(Multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            // Both values are copied first, because removing the handle invalidates the message.
            CURL* easy = message->easy_handle;
            CURLcode result = message->data.result;
            THttpTransfer* transfer = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
            // Removed and marked as not running before the handler is called, so the handler can
            // start the same transfer again or destroy it.
            curl_multi_remove_handle(Multi, easy);
            if (!transfer)
                continue;
            transfer->FRunning = false;
            try {
                // The transfer may be deleted in here; nothing below may touch it.
                transfer->TransferDone(result);
            } catch (const std::exception& E) {
                // Caught here so that the remaining messages are still delivered.
                ReportException(E);
            }
        }
    }
};

THttpTransfer::THttpTransfer()
{
    EnsureGlobalInit();
    FEasy = curl_easy_init();
    if (!FEasy)
        throw Exception("Out of memory");
    // Lets FinishTransfers get from the curl handle back to this object.
    curl_easy_setopt(FEasy, CURLOPT_PRIVATE, this);
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(FEasy, CURLOPT_NOSIGNAL, 1L);
    // The program's requests are far apart: each has a connection of its own.
    curl_easy_setopt(FEasy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(FEasy, CURLOPT_FORBID_REUSE, 1L);
}

THttpTransfer::~THttpTransfer()
{
    // The handle has to leave the multi handle before it is cleaned up.
    Cancel();
    curl_easy_cleanup(FEasy);
}

CURLcode THttpTransfer::Start()
{
    TTransferLoop& loop = TTransferLoop::Instance();
    if (FRunning)
        return CURLE_FAILED_INIT;
    // The first work is done later from the loop, through the timer that libcurl requests.
    if (!loop.Multi || curl_multi_add_handle(loop.Multi, FEasy) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    FRunning = true;
    return CURLE_OK;
}

void THttpTransfer::Cancel()
{
    if (!FRunning)
        return;
    FRunning = false;
    // Once removed, the handle yields no further message, and the object can be started again.
    curl_multi_remove_handle(TTransferLoop::Instance().Multi, FEasy);
}
