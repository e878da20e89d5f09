#include "server/http_server.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace {
// Bodies this large go out straight from the snapshot instead of being copied first.
constexpr std::size_t kCopyLimit = 16 * 1024;

using SteadyClock = std::chrono::steady_clock;

// What cut a request short.
enum class Overrun { none, head, body, time };

// One connection's bytes in both directions, kept across its keep-alive requests. Every
// request gets a budget of bytes (first for its head, then for its body) and a deadline;
// a read past either fails, and what failed is remembered so that the reply can say so.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, int readTimeout, int writeTimeout, std::size_t maxHead, int requestTimeout)
        : fd_(fd), readTimeout_(readTimeout), writeTimeout_(writeTimeout), maxHead_(maxHead),
          requestTimeout_(requestTimeout) {}

    // Waits up to seconds for the next request's first byte, or for the client to close;
    // false at once when the server stops, so that an idle connection never delays that.
    template <class Stopping>
    bool awaitRequest(int seconds, Stopping stopping) {
        if (pos_ < end_) return true;
        const auto until = SteadyClock::now() + std::chrono::seconds(seconds);
        while (!stopping()) {
            const int rc = waitFor(POLLIN, std::min(until, SteadyClock::now() + std::chrono::milliseconds(100)));
            if (rc != 0) return rc > 0;
            if (SteadyClock::now() >= until) return false;
        }
        return false;
    }
    void beginRequest() {
        budget_ = maxHead_;
        endAtBudget_ = false;
        inHead_ = true;
        head_.clear();
        overrun_ = Overrun::none;
        wrote_ = false;
        deadline_ = SteadyClock::now() + std::chrono::seconds(requestTimeout_);
    }
    // The head has been read: the body may take bytes more. At that limit a read ends the
    // body (endAtLimit: a request without a length has none) or fails.
    void beginBody(std::size_t bytes, bool endAtLimit) {
        inHead_ = false;
        budget_ = bytes;
        endAtBudget_ = endAtLimit;
    }
    std::string_view head() const { return head_; }
    Overrun overrun() const { return overrun_; }
    bool wrote() const { return wrote_; }
    void closeAfterReply() { closing_ = true; }
    bool closing() const { return closing_; }

    // Lets the client read the last reply before the connection goes: closing with unread
    // input (a body refused unread) resets the connection, and a reset may discard the
    // reply on its way or in the client's buffers. Up to a second and a megabyte of input
    // is read and dropped while the client has more to send.
    void lingerAndClose() {
        ::shutdown(fd_, SHUT_WR);
        const auto until = SteadyClock::now() + std::chrono::seconds(1);
        pollfd pending{fd_, POLLIN, 0};
        if (::poll(&pending, 1, 0) <= 0) {
            ::close(fd_);
            return;
        }
        char sink[4096];
        for (std::size_t drained = 0; drained < (1u << 20) && waitFor(POLLIN, until) > 0;) {
            const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
            if (n <= 0) break;
            drained += static_cast<std::size_t>(n);
        }
        ::close(fd_);
    }

    bool is_readable() const override {
        return pos_ < end_ || waitFor(POLLIN, std::min(deadline_, SteadyClock::now() + std::chrono::seconds(readTimeout_))) > 0;
    }
    bool is_writable() const override {
        return waitFor(POLLOUT, SteadyClock::now() + std::chrono::seconds(writeTimeout_)) > 0;
    }
    ssize_t read(char* ptr, std::size_t size) override {
        if (overrun_ != Overrun::none) return -1;
        if (budget_ == 0) {
            if (endAtBudget_) return 0;
            overrun_ = inHead_ ? Overrun::head : Overrun::body;
            closing_ = true;
            return -1;
        }
        size = std::min(size, budget_);
        if (pos_ == end_) {
            const ssize_t n = fill();
            if (n <= 0) return n;
        }
        const std::size_t n = std::min(size, end_ - pos_);
        std::memcpy(ptr, buffer_ + pos_, n);
        if (inHead_) head_.append(buffer_ + pos_, n);
        pos_ += n;
        budget_ -= n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, std::size_t size) override {
        wrote_ = true;
        if (!is_writable()) return -1;
        ssize_t n;
        do n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    // poll for events until the time given; > 0 ready, 0 timed out, < 0 failed.
    int waitFor(short events, SteadyClock::time_point until) const {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now()).count();
            if (left <= 0) return 0;
            pollfd p{fd_, events, 0};
            const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
            if (rc > 0) return rc;
            if (rc < 0 && errno != EINTR) return rc;
        }
    }
    // Refills the buffer: the bytes read, 0 when the client closed, -1 on an error or when
    // the wait for them ran out (the read timeout for one read, or the request's deadline).
    ssize_t fill() {
        const auto until = std::min(deadline_, SteadyClock::now() + std::chrono::seconds(readTimeout_));
        if (waitFor(POLLIN, until) <= 0) {
            if (SteadyClock::now() >= deadline_) overrun_ = Overrun::time;
            closing_ = true;
            return -1;
        }
        ssize_t n;
        do n = ::recv(fd_, buffer_, sizeof buffer_, 0);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            closing_ = true;
            return n < 0 ? -1 : 0;
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        return n;
    }
    void address(bool remote, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        auto* a = reinterpret_cast<sockaddr*>(&addr);
        if ((remote ? ::getpeername(fd_, a, &length) : ::getsockname(fd_, a, &length)) != 0) return;
        char host[NI_MAXHOST], service[NI_MAXSERV];
        if (::getnameinfo(a, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
            return;
        ip = host;
        port = std::atoi(service);
    }

    const int fd_;
    const int readTimeout_, writeTimeout_;
    const std::size_t maxHead_;
    const int requestTimeout_;
    char buffer_[4096];
    std::size_t pos_ = 0, end_ = 0;
    std::size_t budget_ = 0;
    bool endAtBudget_ = false;
    bool inHead_ = true;
    std::string head_;
    Overrun overrun_ = Overrun::none;
    bool wrote_ = false;
    bool closing_ = false;
    SteadyClock::time_point deadline_{};
};

// The connection the calling worker is serving, for the routing and error hooks, which
// cpp-httplib calls on that worker without a way to reach the stream.
thread_local ConnectionStream* currentConnection = nullptr;

// The refusal texts of the replies made here rather than by the service.
const char* refusalText(int status) {
    switch (status) {
    case 404: return "not found";
    case 408: return "请求超时";
    case 413: return "请求过大";
    case 415: return "不支持的内容编码";
    case 431: return "请求头过大";
    default: return "bad request";
    }
}
std::string refusalBody(int status) {
    return std::string("{\"ok\":false,\"error\":\"") + refusalText(status) + "\"}";
}
constexpr const char* kJsonType = "application/json; charset=utf-8";

bool isTokenChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
std::string_view trimSpaceTab(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string printable(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, 200)) {
        const auto u = static_cast<unsigned char>(c);
        out += u < 0x20 || u == 0x7F ? '?' : c;
    }
    return out;
}

// Method, path, status and client address only: headers and bodies carry tokens,
// signatures and passwords, and never reach the log.
void logRequest(const httplib::Request& req, const httplib::Response& res) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::fprintf(stderr, "%s %s %s %d %s\n", when, printable(req.method).c_str(), printable(req.path).c_str(),
                 res.status, printable(req.remote_addr).c_str());
}
}  // namespace

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

RequestFraming requestFraming(std::string_view head) {
    RequestFraming f;
    const auto bad = [] { return RequestFraming{400}; };
    int lengths = 0, encodings = 0, compressed = 0;
    std::string_view transferEncoding;
    bool requestLine = true;
    for (std::size_t pos = 0;;) {
        const std::size_t nl = head.find('\n', pos);
        if (nl == std::string_view::npos) return bad();
        std::string_view line = head.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.empty() || line.back() != '\r') return bad();  // a bare LF ends no line here
        line.remove_suffix(1);
        if (requestLine) {
            requestLine = false;
            // Method, target and version are visible ASCII apart: no control or 8-bit byte.
            if (!std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) return bad();
            continue;
        }
        if (line.empty()) break;  // the end of the head
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return bad();
        const std::string_view name = line.substr(0, colon);
        // No space before the colon, no folded line: the name is a token, nothing else.
        if (!std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); }))
            return bad();
        const std::string_view value = trimSpaceTab(line.substr(colon + 1));
        for (char c : value) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && u != '\t') || u == 0x7F) return bad();
        }
        if (equalsNoCase(name, "Content-Length")) {
            ++lengths;
            std::uint64_t n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (value.empty() || value.size() > 18 || value.front() < '0' || value.front() > '9' ||
                ec != std::errc() || end != value.data() + value.size())
                return bad();
            f.length = n;
        } else if (equalsNoCase(name, "Transfer-Encoding")) {
            ++encodings;
            transferEncoding = value;
        } else if (equalsNoCase(name, "Content-Encoding")) {
            if (!value.empty() && !equalsNoCase(value, "identity")) ++compressed;
        }
    }
    // Two lengths, or a length beside a transfer coding, are read one way by one reader and
    // another way by the next: the request is refused rather than guessed at.
    if (lengths > 1 || encodings > 1 || (encodings && lengths)) return bad();
    if (encodings) {
        if (!equalsNoCase(transferEncoding, "chunked")) return bad();
        f.body = RequestFraming::Body::chunked;
    } else if (lengths) {
        f.body = RequestFraming::Body::length;
    }
    // A compressed body would be inflated to many times its size before any limit applied.
    if (compressed) f.refusal = 415;
    return f;
}

bool MarksHttpServer::process_and_close_socket(socket_t sock) {
    ConnectionStream conn(sock, static_cast<int>(read_timeout_sec_), static_cast<int>(write_timeout_sec_),
                          maxHeaderBytes, requestTimeout);
    currentConnection = &conn;
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        if (!conn.awaitRequest(static_cast<int>(keep_alive_timeout_sec_),
                               [this] { return svr_sock_ == INVALID_SOCKET; }))
            break;
        conn.beginRequest();
        bool closed = false;
        ok = process_request(conn, left == 1, closed, nullptr);
        // A request cut short before its request line was whole gets no reply from httplib.
        if (!conn.wrote() && (conn.overrun() == Overrun::head || conn.overrun() == Overrun::time)) {
            const int status = conn.overrun() == Overrun::head ? 431 : 408;
            const std::string body = refusalBody(status);
            const std::string reply = "HTTP/1.1 " + std::to_string(status) +
                                      (status == 431 ? " Request Header Fields Too Large" : " Request Timeout") +
                                      "\r\nContent-Type: " + kJsonType + "\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            for (std::size_t sent = 0; sent < reply.size();) {
                const ssize_t n = conn.write(reply.data() + sent, reply.size() - sent);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            if (accessLog) {
                httplib::Request req;
                httplib::Response res;
                // push_back rather than = "-": gcc 12 at -O3 warns wrongly (-Wrestrict) about
                // assigning a literal to a fresh string here.
                req.method.push_back('-');
                req.path.push_back('-');
                conn.get_remote_ip_and_port(req.remote_addr, req.remote_port);
                res.status = status;
                logRequest(req, res);
            }
        }
        if (!ok || closed || conn.closing()) break;
    }
    currentConnection = nullptr;
    conn.lingerAndClose();
    return ok;
}

void setUpHttpServer(MarksHttpServer& server, MarksService& service, std::function<std::int64_t()> clock) {
    const ServerConfig& c = service.config;
    server.maxHeaderBytes = c.maxHeaderBytes;
    server.maxBody = c.maxBody;
    server.requestTimeout = c.requestTimeout;
    server.accessLog = c.accessLog;
    const auto handler = [&service, clock](const httplib::Request& req, httplib::Response& res) {
        ApiRequest in{req.method, req.path, {}, req.body, req.remote_addr, clock()};
        in.headers.reserve(req.headers.size());
        for (const auto& [k, v] : req.headers) in.headers.emplace_back(k, v);
        ApiReply out = handleRequest(service, in);
        res.status = out.status;
        std::string contentType;
        for (auto& [k, v] : out.headers) {
            if (k == "Content-Type") contentType = v;
            else res.set_header(k, v);
        }
        if (!out.body) return;
        if (out.body->size() <= kCopyLimit) {
            res.set_content(*out.body, contentType);
            return;
        }
        auto body = out.body;
        res.set_content_provider(body->size(), contentType,
                                 [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     return sink.write(body->data() + offset, length);
                                 });
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    server.Options(".*", handler);
    // Once the head is read and before any of the body is: how much body the request may
    // send, and the refusals its head earns.
    server.set_pre_routing_handler([&c](const httplib::Request& req, httplib::Response& res) {
        ConnectionStream* conn = currentConnection;
        if (!conn) return httplib::Server::HandlerResponse::Unhandled;
        const RequestFraming f = requestFraming(conn->head());
        const bool framed = f.body == RequestFraming::Body::chunked || f.length > 0;
        int refusal = f.refusal;
        if (!refusal && f.body == RequestFraming::Body::length && f.length > c.maxBody) refusal = 413;
        if (refusal) {
            // Whatever body follows is never read, so the connection cannot carry another request.
            conn->closeAfterReply();
            res.status = refusal;
            res.set_header("Connection", "close");
            res.set_content(refusalBody(refusal), kJsonType);
            return httplib::Server::HandlerResponse::Handled;
        }
        // The methods httplib reads a body for; without a length or chunks the body is empty
        // (httplib would read until the client closes).
        const bool readsBody =
            req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE";
        if (!readsBody) {
            if (framed) conn->closeAfterReply();  // a body httplib leaves unread
            conn->beginBody(0, true);
        } else if (f.body == RequestFraming::Body::chunked) {
            conn->beginBody(2 * c.maxBody + 1024, false);  // the chunks' framing on top of the body
        } else {
            conn->beginBody(f.length, f.body == RequestFraming::Body::none);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Replies httplib makes itself (a malformed request, a request cut short by a limit) get
    // the same JSON shape as the service's own refusals, and the status of the limit.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (ConnectionStream* conn = currentConnection) {
            switch (conn->overrun()) {
            case Overrun::head: res.status = 431; break;
            case Overrun::body: res.status = 413; break;
            case Overrun::time: res.status = 408; break;
            case Overrun::none: break;
            }
            // After a request httplib could not read, where the next one starts is unknown.
            conn->closeAfterReply();
            res.set_header("Connection", "close");
        }
        res.set_content(refusalBody(res.status), kJsonType);
        return httplib::Server::HandlerResponse::Handled;
    }));
    if (c.accessLog) server.set_logger(logRequest);
    const std::size_t threads = static_cast<std::size_t>(c.threads);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(c.maxBody);
    server.set_read_timeout(c.readTimeout, 0);
    server.set_write_timeout(c.writeTimeout, 0);
    server.set_keep_alive_max_count(c.keepAliveMax);
    server.set_keep_alive_timeout(c.keepAliveTimeout);
}
