// What the marks server keeps: the marks, the digests of the tokens it gave out, the replay
// cache of accepted writes, and failed password attempts. The request handler sees only this
// interface, so another database can stand behind it; every implementation must pass the
// contract tests in tests/server/store_contract.h.
//
// Every operation may be called from several HTTP worker threads at once. A failure of the
// database is reported as a value (an empty optional, false), never thrown.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct StoredMark {
    std::string ident;  // identOf(name, publisher), 32 lowercase hex characters
    std::string name;
    std::string publisher;
    std::int64_t at = 0;  // unix seconds of the first mark
};

struct AuthFailures {
    std::int64_t count = 0;   // failures since the last success (or since they were forgotten)
    std::int64_t lastAt = 0;  // unix seconds of the latest one
};

class MarkStore {
public:
    virtual ~MarkStore() = default;

    // Adds the mark unless one with its ident is there (the first name and time stay).
    // True when it was added, false when it was already there; empty on failure.
    virtual std::optional<bool> addMark(const StoredMark& mark) = 0;
    // Adds each mark as addMark does, in one transaction (the default: one by one); the
    // number added, empty on failure. For seeding a list of thousands in one go.
    virtual std::optional<std::int64_t> addMarks(const std::vector<StoredMark>& marks);
    // True when a mark was removed, false when there was none; empty on failure.
    virtual std::optional<bool> removeMark(std::string_view ident) = 0;
    // Every mark, oldest first (ties by ident): the order of the list clients see.
    virtual std::optional<std::vector<StoredMark>> listMarks() = 0;
    // A number the database changes in the same transaction as every change of the marks,
    // whoever makes it (another server instance, another connection, a hand-written SQL
    // statement), and never otherwise. Cheap: instances compare it to decide whether their
    // list is stale. Read it before listMarks and the list is at least as new as the number.
    virtual std::optional<std::int64_t> marksVersion() = 0;
    // Waits up to timeout for word that the marks changed through another connection; true
    // when it came. A store without such notices just waits and answers false: the caller
    // checks marksVersion after every wait either way, so a lost notice only costs time.
    virtual bool waitForChange(std::chrono::milliseconds timeout);

    // Tokens are known only by their SHA-256 digest (64 lowercase hex characters).
    virtual bool addToken(std::string_view digestHex, std::int64_t expiresAt) = 0;
    // True when the digest is known and now < its expiry.
    virtual std::optional<bool> tokenValid(std::string_view digestHex, std::int64_t now) = 0;

    // Records key until expiresAt. True the first time the key is seen (among entries not
    // yet expired at now), false when it is already there; empty on failure. Expired
    // entries are purged on the way.
    virtual std::optional<bool> insertReplayOnce(std::string_view key, std::int64_t expiresAt,
                                                 std::int64_t now) = 0;

    // Failed password attempts from one client address.
    virtual std::optional<AuthFailures> authFailures(std::string_view address) = 0;
    // Counts one more failure for the address and one in the global log; returns the
    // address's new record.
    virtual std::optional<AuthFailures> recordAuthFailure(std::string_view address, std::int64_t now) = 0;
    virtual bool clearAuthFailures(std::string_view address) = 0;
    // Failures from every address at or after since.
    virtual std::optional<std::int64_t> failuresSince(std::int64_t since) = 0;

    // Drops expired tokens and replay entries, and the failure records (per address and
    // global) whose latest failure is before forgetBefore.
    virtual bool purge(std::int64_t now, std::int64_t forgetBefore) = 0;
};
