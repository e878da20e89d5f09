// The marks server's settings: built-in defaults, then a key=value file, then QLMR_<KEY>
// environment variables (the key in capitals), each overriding the one before.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct ServerConfig {
    std::string listenHost = "127.0.0.1";             // listen (host:port; port 0 picks a free one)
    int listenPort = 8787;
    std::string dbPath = "qlmr-marks.db";             // db (the SQLite file, when no database_url)
    std::string databaseUrl;                          // database_url (postgresql://...: PostgreSQL instead of SQLite)
    std::string passwordHash;                         // password_hash (argon2id encoded; empty: /auth refuses)
    std::int64_t tokenTtl = 30 * 24 * 3600;           // token_ttl (seconds)
    int threads = 16;                                 // threads
    std::size_t maxBody = 4096;                       // max_body (bytes, writes and auth)
    std::size_t maxField = 512;                       // max_field (bytes of a name or publisher)
    std::size_t maxHeaderBytes = 8192;                // max_header_bytes (request line and headers together)
    std::int64_t window = 300;                        // signature window (seconds either way; fixed)
    int authFreeAttempts = 5;                         // auth_free_attempts (per address)
    std::int64_t authMaxLockout = 900;                // auth_max_lockout (seconds)
    std::int64_t authGlobalPerMinute = 30;            // auth_global_per_minute (failures, all addresses)
    std::string trustedProxy;                         // trusted_proxy (peer address whose X-Forwarded-For counts)
    bool accessLog = true;                            // access_log (on/off)
    std::size_t keepAliveMax = 100;                   // keepalive_max (requests per connection)
    int keepAliveTimeout = 5;                         // keepalive_timeout (seconds)
    int readTimeout = 5;                              // read_timeout (seconds)
    int writeTimeout = 5;                             // write_timeout (seconds)
    int requestTimeout = 10;                          // request_timeout (seconds from a request's first byte to its last)
    std::string urlFile;                              // url_file (written with http://host:port once listening)
    std::string seedFile;                             // seed (JSON marks added when the database is empty)
};

// Sets one key; an error text for an unknown key or a value out of range.
std::optional<std::string> applySetting(ServerConfig& c, std::string_view key, std::string_view value);
// Lines "key = value"; blank lines and lines starting with # are skipped.
std::optional<std::string> applyConfigText(ServerConfig& c, std::string_view text);
std::optional<std::string> loadConfigFile(ServerConfig& c, const std::string& path);
// QLMR_LISTEN, QLMR_DB, QLMR_PASSWORD_HASH, ... read through getenv (injectable for tests).
std::optional<std::string> applyEnvironment(ServerConfig& c,
                                            const std::function<std::optional<std::string>(const char*)>& getenv);
