#pragma once
// A libcurl transfer run by the thread's event loop: its sockets are in the
// loop's watch and libcurl's timer is a loop timer, so a transfer never
// holds the thread. One multi handle serves every transfer of the thread.

#include <curl/curl.h>

class THttpTransfer {
public:
    // Throws Exception when libcurl cannot make a handle.
    THttpTransfer();
    virtual ~THttpTransfer();
    THttpTransfer(const THttpTransfer&) = delete;
    THttpTransfer& operator=(const THttpTransfer&) = delete;

    // The transfer's own handle, for its options.
    CURL* Easy() const { return FEasy; }
    // Hands the transfer, its options set, to the loop; a libcurl code.
    CURLcode Start();
    // Ends a running transfer; TransferDone is not called.
    void Cancel();
    bool Running() const { return FRunning; }

protected:
    // The transfer has ended, CURLE_OK or how it failed. Called from the
    // loop; the object may be destroyed in it.
    virtual void TransferDone(CURLcode Result) = 0;

private:
    friend struct TTransferLoop;
    CURL* FEasy;
    bool FRunning = false;
};
