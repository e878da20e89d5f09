#include "marks/http_win.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "base/text.h"

namespace {
// Far above any marks list; a reply that keeps going past it is not one of ours.
constexpr std::size_t kBodyCap = 16u << 20;

struct InternetHandle {
    HINTERNET h = nullptr;
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET x) : h(x) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (h) WinHttpCloseHandle(h);
    }
    explicit operator bool() const { return h != nullptr; }
};

std::atomic<int> runningExchanges{0};

// What the caller and the exchange's own thread share. The thread holds its own reference,
// so an exchange the caller gave up on finishes against memory that is still there.
struct Exchange {
    HttpRequest request;
    std::chrono::milliseconds limit;
    std::atomic<bool> cancelled{false};
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    HttpReply reply;
};

std::string describe(DWORD code) {
    const char* what = nullptr;
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT: what = "timed out"; break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: what = "host name not resolved"; break;
    case ERROR_WINHTTP_CANNOT_CONNECT: what = "cannot connect"; break;
    case ERROR_WINHTTP_CONNECTION_ERROR: what = "connection reset"; break;
    case ERROR_WINHTTP_INVALID_URL: what = "invalid URL"; break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: what = "unsupported URL scheme"; break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: what = "invalid server response"; break;
    case ERROR_WINHTTP_SECURE_FAILURE: what = "TLS or certificate failure"; break;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: what = "certificate does not match the host"; break;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: what = "certificate expired or not yet valid"; break;
    case ERROR_WINHTTP_SECURE_INVALID_CA: what = "certificate not trusted"; break;
    case ERROR_WINHTTP_REDIRECT_FAILED: what = "redirect failed"; break;
    case 10060: what = "timed out"; break;  // WSAETIMEDOUT, from the receive time-out
    default: break;
    }
    std::string text = "WinHTTP error " + std::to_string(code);
    if (what) text += std::string(" (") + what + ")";
    return text;
}

std::string failure(const HttpRequest& req, std::string_view step, DWORD code) {
    return req.method + " " + req.url + ": " + std::string(step) + " failed: " + describe(code);
}

bool headerSafe(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

DWORD toTimeout(std::chrono::milliseconds ms) {
    return static_cast<DWORD>(std::max<long long>(1, std::min<long long>(ms.count(), 0x7FFFFFFF)));
}

// One whole exchange, run on its own thread. Returns early, with what it has, once the
// caller has given up on it.
HttpReply runExchange(const Exchange& x) {
    const HttpRequest& req = x.request;
    HttpReply out;
    auto fail = [&](std::string_view step) {
        out.transportError = failure(req, step, GetLastError());
        return out;
    };

    if (req.method != "GET" && req.method != "POST") {
        out.transportError = req.method + " " + req.url + ": unsupported method";
        return out;
    }
    for (const auto& [name, value] : req.headers) {
        if (name.empty() || !headerSafe(name) || !headerSafe(value) || name.find(':') != std::string::npos) {
            out.transportError = req.method + " " + req.url + ": header \"" + name + "\" cannot be sent";
            return out;
        }
    }

    const WideText url = u16(req.url);
    if (!url.get() || req.url.empty()) {
        out.transportError = req.method + " " + req.url + ": invalid URL";
        return out;
    }
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url, 0, 0, &parts)) return fail("parsing the URL");
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        out.transportError = req.method + " " + req.url + ": unsupported URL scheme";
        return out;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.lpszUrlPath ? parts.dwUrlPathLength : 0);
    if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    if (host.empty()) {
        out.transportError = req.method + " " + req.url + ": invalid URL (no host)";
        return out;
    }

    // A session of its own: nothing is shared with, or kept for, another request. No proxy,
    // whatever the machine's or the environment's settings.
    InternetHandle session(WinHttpOpen(L"Quillmore", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return fail("opening a session");
    const DWORD t = toTimeout(x.limit);
    WinHttpSetTimeouts(session.h, static_cast<int>(t), static_cast<int>(t), static_cast<int>(t), static_cast<int>(t));

    InternetHandle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
    if (!connection) return fail("connecting");

    const std::wstring verb(req.method.begin(), req.method.end());
    InternetHandle request(WinHttpOpenRequest(connection.h, verb.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return fail("opening the request");
    // Without this the wait for the status line has no end under Wine, whatever
    // WinHttpSetTimeouts said.
    DWORD responseTimeout = t;
    WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout, sizeof responseTimeout);

    for (const auto& [name, value] : req.headers) {
        const WideText line = u16(name + ": " + value);
        if (!WinHttpAddRequestHeaders(request.h, line, static_cast<DWORD>(-1),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
            return fail("setting the request headers");
    }

    if (x.cancelled) return out;
    const DWORD bodySize = static_cast<DWORD>(req.body.size());
    if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            bodySize ? const_cast<char*>(req.body.data()) : WINHTTP_NO_REQUEST_DATA, bodySize,
                            bodySize, 0))
        return fail("sending");
    if (x.cancelled) return out;
    if (!WinHttpReceiveResponse(request.h, nullptr)) return fail("receiving the reply");

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return fail("reading the status");
    out.status = static_cast<int>(status);

    // A declared length that the connection did not deliver is a cut reply, even where
    // the stack reports the early close as a normal end.
    bool haveLength = false;
    DWORD contentLength = 0;
    size = sizeof contentLength;
    if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &contentLength, &size, WINHTTP_NO_HEADER_INDEX))
        haveLength = true;

    char buf[8192];
    for (;;) {
        if (x.cancelled) return out;
        // Ask for what has arrived, not for a full buffer: Wine's read waits until the
        // buffer or the declared length is full, which a slow server never gives.
        DWORD avail = 0;
        if (!WinHttpQueryDataAvailable(request.h, &avail)) {
            out.readError = failure(req, "reading the reply body", GetLastError()) + " after " +
                            std::to_string(out.body.size()) + " bytes";
            return out;
        }
        if (avail == 0) break;
        if (x.cancelled) return out;
        DWORD got = 0;
        if (!WinHttpReadData(request.h, buf, std::min<DWORD>(avail, sizeof buf), &got)) {
            out.readError = failure(req, "reading the reply body", GetLastError()) + " after " +
                            std::to_string(out.body.size()) + " bytes";
            return out;
        }
        if (got == 0) break;
        if (out.body.size() + got > kBodyCap) {
            out.readError = req.method + " " + req.url + ": reply body larger than 16 MiB";
            return out;
        }
        out.body.append(buf, got);
    }
    if (haveLength && out.body.size() < contentLength)
        out.readError = req.method + " " + req.url + ": reply body cut short after " +
                        std::to_string(out.body.size()) + " of " + std::to_string(contentLength) + " bytes";
    return out;
}

void exchangeThread(std::shared_ptr<Exchange> x) {
    HttpReply reply;
    try {
        reply = runExchange(*x);
    } catch (...) {  // out of memory: nothing may leave the thread
        reply = HttpReply{};
        reply.transportError = "out of memory";
    }
    {
        std::lock_guard lock(x->mu);
        x->reply = std::move(reply);
        x->done = true;
    }
    x->cv.notify_all();
    --runningExchanges;
}
}  // namespace

HttpReply httpExchange(const HttpRequest& request, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto x = std::make_shared<Exchange>();
    x->request = request;
    x->limit = limit;
    ++runningExchanges;
    try {
        std::thread(exchangeThread, x).detach();
    } catch (...) {
        --runningExchanges;
        HttpReply r;
        r.transportError = request.method + " " + request.url + ": cannot start the request thread";
        return r;
    }
    std::unique_lock lock(x->mu);
    if (!x->cv.wait_until(lock, deadline, [&] { return x->done; })) {
        // WinHTTP cannot be interrupted from here (closing its handles from this thread
        // does not wake a blocked call under Wine): leave the thread to end at its next
        // check or time-out, holding its own reference to the shared record.
        x->cancelled = true;
        HttpReply r;
        const auto seconds = limit.count() / 1000.0;
        char text[32];
        snprintf(text, sizeof text, "%g", seconds);
        r.transportError = request.method + " " + request.url + ": no complete reply within " + text + " s (timed out)";
        return r;
    }
    return std::move(x->reply);
}

int httpExchangesRunning() { return runningExchanges.load(); }
