// The HTTP side of the marks server: cpp-httplib copies each request into handleRequest and
// its reply back out. Nothing is decided here but transport limits and the access log.
#pragma once
#include <cstdint>
#include <functional>

#include "server/service.h"

namespace httplib {
class Server;
}

// Routes every request of server to handleRequest with the clock's time, and applies the
// configured thread count, timeouts, keep-alive limits, payload limit and TCP_NODELAY.
void setUpHttpServer(httplib::Server& server, MarksService& service, std::function<std::int64_t()> clock);

std::int64_t unixNow();
