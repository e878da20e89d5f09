#include "server/http_server.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <httplib.h>

namespace {
// Bodies this large go out straight from the snapshot instead of being copied first.
constexpr std::size_t kCopyLimit = 16 * 1024;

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

void setUpHttpServer(httplib::Server& server, MarksService& service, std::function<std::int64_t()> clock) {
    const ServerConfig& c = service.config;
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
    // Replies httplib makes itself (a body over the limit, a malformed request) get the same
    // JSON shape as the service's own refusals.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const char* text = res.status == 413 ? "请求过大" : res.status == 404 ? "not found" : "bad request";
        res.set_content(std::string("{\"ok\":false,\"error\":\"") + text + "\"}", "application/json; charset=utf-8");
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
