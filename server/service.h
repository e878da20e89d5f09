// The marks server below HTTP: one function from a request (method, path, headers, body,
// client address, clock) to a reply (status, headers, body). The HTTP layer only copies
// fields in and out, so everything the server decides is tested here without sockets.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/config.h"
#include "server/store.h"

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ApiRequest {
    std::string method;
    std::string path;  // without the query
    HeaderList headers;
    std::string body;
    std::string peer;  // the connecting address
    std::int64_t now = 0;  // unix seconds
};

struct ApiReply {
    int status = 200;
    HeaderList headers;
    std::shared_ptr<const std::string> body;  // null: no body (304)
};

// What GET answers: the list's exact bytes and their strong ETag, never changed once built.
// The ETag is the digest of the bytes, so every instance serving the same marks gives the
// same ETag, and a list that comes back to an earlier state comes back to its ETag.
struct MarksSnapshot {
    std::string json;
    std::string etag;  // "\"<32 hex>\""
    std::int64_t version = -1;  // the store's marksVersion read before the marks were
};

struct MarksService {
    MarksService(ServerConfig config, MarkStore& store) : config(std::move(config)), store(store) {}

    const ServerConfig config;
    MarkStore& store;
    // Replaced whole after each successful write; GET only loads it.
    std::atomic<std::shared_ptr<const MarksSnapshot>> snapshot;
    // Holds a write and the snapshot rebuilt after it together, and every other rebuild, so
    // the snapshot left last is the one read last.
    std::mutex writeMu;
    // One argon2 check at a time: each takes tens of megabytes for tens of milliseconds.
    std::mutex verifyMu;
    std::atomic<std::int64_t> lastPurge{0};
};

// The reply body and ETag for a list of marks, in the order given.
std::shared_ptr<const MarksSnapshot> buildSnapshot(const std::vector<StoredMark>& marks, std::int64_t version = -1);
// Reads the marks' version and then every mark from the store into a new snapshot; false
// (snapshot unchanged) on failure. The caller holds writeMu, or nothing else runs yet.
bool rebuildSnapshot(MarksService& service);
// Rebuilds the snapshot when the store's marks version differs from the snapshot's (a
// write through another instance or connection); false when the store failed, leaving the
// snapshot as it was.
bool refreshSnapshot(MarksService& service);
// Adds each {name, publisher} of a JSON array when the store holds no mark; the number added,
// or an error text.
std::optional<std::string> seedMarks(MarksService& service, std::string_view json, std::int64_t now, int& added);

// Seconds an address is locked out after count failures: none for the first free ones, then
// 2, 4, 8... capped at maxLockout.
std::int64_t lockoutSeconds(std::int64_t count, int freeAttempts, std::int64_t maxLockout);
// The address a request is counted under: the peer, or the last X-Forwarded-For entry
// when the peer is the configured proxy.
std::string clientAddress(const ServerConfig& config, const ApiRequest& request);

ApiReply handleRequest(MarksService& service, const ApiRequest& request);
