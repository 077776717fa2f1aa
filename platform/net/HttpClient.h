#pragma once
// An HTTP client in the shape of the system's internet library: a session
// handle with the agent name, a connection to a server and port, a request
// on that connection which is sent and whose answer is then read in
// blocks, and each handle closed. Over libcurl: proxies come from the
// usual environment variables, error codes are libcurl's with its texts.
// Sending waits until the answer's header has arrived, each read until its
// block is full or the answer has ended; every wait serves the thread's
// event loop (nested), and a wait that sees the program ending gives the
// request up.

#include <cstdint>
#include <string>

using DWORD = std::uint32_t;
struct TInternetHandle;
using HINTERNET = TInternetHandle*;

// nullptr on failure, with the error left for InternetGetLastError.
HINTERNET InternetOpenA(const std::string& Agent);
HINTERNET InternetConnectA(HINTERNET Internet, const std::string& ServerName, int ServerPort);
HINTERNET HttpOpenRequestA(HINTERNET Connect, const std::string& Verb, const std::string& ObjectName);

// Headers: extra header lines, separated by CR LF. Optional: the body.
// Given up because the program is ending: false with no error left.
bool HttpSendRequestA(HINTERNET Request, const std::string& Headers, const std::string& Optional);
// Reads NumberOfBytesToRead bytes, fewer only at the end of the answer
// (0 after it). False when the answer breaks off.
bool InternetReadFile(HINTERNET File, void* Buffer, DWORD NumberOfBytesToRead, DWORD& NumberOfBytesRead);
bool InternetCloseHandle(HINTERNET Internet);

// The error code the last failing call left (a libcurl code), 0 for none,
// and its text.
DWORD InternetGetLastError();
std::string InternetErrorMessage(DWORD ErrorCode);
