// The listening server and the HTTP connection are sockets, so their messages
// reach the socket's window too: a number that strays into a neighbour's
// range stops the build here.
#include "server/HttpConnection.h"
#include "server/WSocketS.h"

static_assert(WM_REOFFER_DATA >= WM_SOCKET_FIRST && WM_SOCKET_END <= WM_SOCKET_LAST + 1);
static_assert(unsigned{WM_SOCKET_LAST} < unsigned{WM_CLIENT_ENDED} && WM_SERVER_END <= WM_SERVER_LAST + 1);
static_assert(unsigned{WM_SERVER_LAST} < unsigned{WM_ANSWER_DONE} && WM_CONNECTION_END <= WM_CONNECTION_LAST + 1);
