// The HTTP side of the marks server: cpp-httplib copies each request into handleRequest and
// its reply back out. Nothing is decided here but transport limits and the access log.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include <httplib.h>

#include "server/service.h"

// cpp-httplib's server with its connections read through a stream of the server's own, which
// bounds what one client can make a worker hold: the request line and headers together
// (max_header_bytes), the body whatever its framing (max_body), and the time a request may
// take to arrive once it has begun (request_timeout). cpp-httplib alone bounds only the wait
// for each single read, grows a header line or a chunked body without end, and reads a body
// without a length until the client closes.
class MarksHttpServer : public httplib::Server {
public:
    std::size_t maxHeaderBytes = 8192;
    std::size_t maxBody = 4096;
    int requestTimeout = 10;
    bool accessLog = false;  // log the refusals made before cpp-httplib has a request

private:
    bool process_and_close_socket(socket_t sock) override;
};

// Routes every request of server to handleRequest with the clock's time, and applies the
// configured thread count, timeouts, keep-alive limits, size limits and TCP_NODELAY.
void setUpHttpServer(MarksHttpServer& server, MarksService& service, std::function<std::int64_t()> clock);

// How the head of a request (its request line and header lines, each ending in CRLF, and
// the empty line) frames the body, after checking every line: a request whose head a
// strict reader would take differently from cpp-httplib's lenient one is refused.
struct RequestFraming {
    int refusal = 0;  // 0, or the status the request is refused with (400, 415)
    enum class Body { none, length, chunked } body = Body::none;
    std::uint64_t length = 0;  // Body::length: the Content-Length
};
RequestFraming requestFraming(std::string_view head);

std::int64_t unixNow();
