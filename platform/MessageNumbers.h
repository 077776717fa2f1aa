#pragma once
// Every private window message of the program. The listening server and the
// HTTP connection are sockets, so their messages reach the socket's window
// too: their ranges follow one another in one enum, and the checks below
// stop a number that strays into a neighbour's range from compiling. The
// SMTP client's completion message goes to the client's own window.

#include "platform/Messages.h"

enum TMessageNumber : unsigned {
    // The socket's own, WM_USER + 1 .. WM_USER + 20.
    WM_SOCKET_FIRST = WM_USER + 1,
    WM_REOFFER_DATA = WM_USER + 2,
    WM_DATA_SENT,
    WM_CLOSE_DELAYED,
    WM_SOCKET_FAILED,
    WM_SOCKET_END,
    WM_SOCKET_LAST = WM_USER + 20,
    // The listening server's, WM_USER + 30 .. WM_USER + 39.
    WM_CLIENT_ENDED = WM_USER + 30,
    WM_SERVER_END,
    WM_SERVER_LAST = WM_USER + 39,
    // The HTTP connection's, WM_USER + 40 .. WM_USER + 49.
    WM_ANSWER_DONE = WM_USER + 40,
    WM_CONNECTION_END,
    WM_CONNECTION_LAST = WM_USER + 49,
    // The SMTP client's window.
    RequestDoneMessage = WM_USER + 1,
};

static_assert(WM_REOFFER_DATA >= WM_SOCKET_FIRST && WM_SOCKET_END <= WM_SOCKET_LAST + 1);
static_assert(WM_SOCKET_LAST < WM_CLIENT_ENDED && WM_SERVER_END <= WM_SERVER_LAST + 1);
static_assert(WM_SERVER_LAST < WM_ANSWER_DONE && WM_CONNECTION_END <= WM_CONNECTION_LAST + 1);
