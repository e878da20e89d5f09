// One HTTP exchange through WinHTTP, for the marks service client. Every call opens its
// own session (no connection, cookie or proxy survives it) and the whole exchange --
// connecting, sending, redirects, reading the body to its end -- is given up at the limit,
// even when the server accepts and then says nothing.
#pragma once
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "marks/wire.h"

struct HttpRequest {
    std::string method;  // "GET" or "POST"
    std::string url;     // http:// or https:// (certificate checked against the system's roots)
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

inline constexpr std::chrono::milliseconds kHttpLimit{4000};

HttpReply httpExchange(const HttpRequest& request, std::chrono::milliseconds limit = kHttpLimit);

// Exchanges whose thread has not ended yet, given up on or not (for tests: a thread left
// behind at the limit must still end soon after).
int httpExchangesRunning();
