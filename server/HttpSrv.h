#pragma once
// The HTTP server: connection, answers, component and text functions.

#include "server/HttpConnection.h"
#include "server/HttpServer.h"
#include "server/HttpText.h"
