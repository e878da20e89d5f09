/*
 * Turns settings text into a ServerConfig, changing it in place. applySetting checks and stores
 * one key; applyConfigText splits text into lines and tags any error with its line number;
 * loadConfigFile feeds it a whole file; applyEnvironment reads QLMR_ variables through the same
 * applySetting. The first error stops the pass, and settings applied before it stay in the config.
 */
#include "server/config.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace {
// Dropping CR as well lets files with CRLF line ends parse like LF ones.
std::string_view trimAscii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

template <class T>
std::optional<std::string> number(std::string_view key, std::string_view v, T min, T max, T& out) {
    T n{};
    // from_chars takes no sign or space, so "+5", " 5" or "-1" fail; "8080x" stops at 'x' and
    // fails on end. On any failure out keeps its old value.
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n < min || n > max)
        return std::string(key) + ": expected a whole number from " + std::to_string(min) + " to " +
               std::to_string(max);
    out = n;
    return std::nullopt;
}

// Exactly the keys applySetting accepts, in the order applyEnvironment tries them.
const char* const kKeys[] = {"listen", "db", "database_url", "password_hash", "token_ttl", "threads", "max_body", "max_field",
                             "max_header_bytes", "auth_free_attempts", "auth_max_lockout", "auth_global_per_minute",
                             "trusted_proxy", "access_log", "keepalive_max", "keepalive_timeout",
                             "read_timeout", "write_timeout", "request_timeout", "url_file", "seed"};
}  // namespace

std::optional<std::string> applySetting(ServerConfig& c, std::string_view key, std::string_view value) {
    const std::string_view v = trimAscii(value);
    if (key == "listen") {
        // The last colon splits, so "::1:8080" gives host "::1" and port 8080; ":8080" (empty
        // host) is refused. The port is parsed first, so a bad port leaves the host unchanged.
        const auto colon = v.rfind(':');
        if (colon == std::string_view::npos || colon == 0) return std::string("listen: expected host:port");
        if (auto e = number<int>(key, v.substr(colon + 1), 0, 65535, c.listenPort)) return e;
        c.listenHost = std::string(v.substr(0, colon));
        return std::nullopt;
    }
    if (key == "db") {
        if (v.empty()) return std::string("db: empty path");
        c.dbPath = v;
        return std::nullopt;
    }
    if (key == "database_url") {
        // An empty value is accepted and clears the URL.
        if (!v.empty() && !v.starts_with("postgresql://") && !v.starts_with("postgres://"))
            return std::string("database_url: expected postgresql://...");
        c.databaseUrl = v;
        return std::nullopt;
    }
    if (key == "password_hash") {
        // An empty value is accepted and clears the hash.
        if (!v.empty() && !v.starts_with("$argon2id$")) return std::string("password_hash: expected an argon2id hash");
        c.passwordHash = v;
        return std::nullopt;
    }
    // The upper bound is 315,360,000 seconds (ten years).
    if (key == "token_ttl") return number<std::int64_t>(key, v, 60, 10LL * 365 * 24 * 3600, c.tokenTtl);
    if (key == "threads") return number<int>(key, v, 1, 1024, c.threads);
    // 1 << 20 is 1,048,576 bytes.
    if (key == "max_body") return number<std::size_t>(key, v, 256, 1 << 20, c.maxBody);
    if (key == "max_field") return number<std::size_t>(key, v, 16, 4096, c.maxField);
    if (key == "max_header_bytes") return number<std::size_t>(key, v, 1024, 1 << 20, c.maxHeaderBytes);
    if (key == "auth_free_attempts") return number<int>(key, v, 1, 100, c.authFreeAttempts);
    if (key == "auth_max_lockout") return number<std::int64_t>(key, v, 1, 7 * 24 * 3600, c.authMaxLockout);
    if (key == "auth_global_per_minute") return number<std::int64_t>(key, v, 1, 1000000, c.authGlobalPerMinute);
    // Any value is stored, empty included; the comma expression stores it, then yields no error.
    if (key == "trusted_proxy") return c.trustedProxy = v, std::nullopt;
    if (key == "access_log") {
        // Only these exact lower-case words count: "ON" or "yes" is an error.
        if (v == "on" || v == "1" || v == "true") return c.accessLog = true, std::nullopt;
        if (v == "off" || v == "0" || v == "false") return c.accessLog = false, std::nullopt;
        return std::string("access_log: expected on or off");
    }
    if (key == "keepalive_max") return number<std::size_t>(key, v, 1, 1000000, c.keepAliveMax);
    if (key == "keepalive_timeout") return number<int>(key, v, 1, 3600, c.keepAliveTimeout);
    if (key == "read_timeout") return number<int>(key, v, 1, 3600, c.readTimeout);
    if (key == "write_timeout") return number<int>(key, v, 1, 3600, c.writeTimeout);
    if (key == "request_timeout") return number<int>(key, v, 1, 3600, c.requestTimeout);
    if (key == "url_file") return c.urlFile = v, std::nullopt;
    if (key == "seed") return c.seedFile = v, std::nullopt;
    return "unknown setting " + std::string(key);
}

std::optional<std::string> applyConfigText(ServerConfig& c, std::string_view text) {
    int lineNo = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = trimAscii(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // Blank and comment lines are counted too, so the number matches the line in the file.
        ++lineNo;
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) return "line " + std::to_string(lineNo) + ": expected key = value";
        // Only the first '=' splits, so "db = a=b.db" sets db to "a=b.db"; applySetting trims the
        // value.
        if (auto e = applySetting(c, trimAscii(line.substr(0, eq)), line.substr(eq + 1)))
            return "line " + std::to_string(lineNo) + ": " + *e;
    }
    return std::nullopt;
}

std::optional<std::string> loadConfigFile(ServerConfig& c, const std::string& path) {
    // Binary mode keeps CR bytes, which trimAscii then drops; the whole file is read before any
    // line is parsed.
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read " + path;
    std::ostringstream text;
    text << in.rdbuf();
    if (auto e = applyConfigText(c, text.str())) return path + ": " + *e;
    return std::nullopt;
}

std::optional<std::string> applyEnvironment(ServerConfig& c,
                                            const std::function<std::optional<std::string>(const char*)>& getenv) {
    for (const char* key : kKeys) {
        std::string name = "QLMR_";
        // ASCII upper-casing, underscores kept: "max_body" is read as QLMR_MAX_BODY.
        for (const char* p = key; *p; ++p) name += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
        // An unset variable leaves the setting as it was; one set but empty is applied, so an
        // empty QLMR_DB fails with "db: empty path".
        if (auto v = getenv(name.c_str()))
            if (auto e = applySetting(c, key, *v)) return name + ": " + *e;
    }
    return std::nullopt;
}
