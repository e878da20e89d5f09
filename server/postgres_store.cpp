/*
 * Keeps the marks, tokens, replay keys and sign-in failures in PostgreSQL through libpq, behind
 * the MarkStore interface. openPostgresStore connects and migrates the schema before a store
 * exists. Each store method then goes through call, which holds a mutex, gets a live connection
 * (reconnecting under a back-off), and runs parameterised statements on it. A repeatable call is
 * run once more when the connection broke. A second connection only LISTENs for the notices that
 * the triggers send when marks change, and waitForChange blocks on it, so a caller learns of
 * writes made by other instances.
 */
#include "server/postgres_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include <libpq-fe.h>
#include <poll.h>

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// These deleters make a Conn or Result free its libpq handle through PQfinish or PQclear when it
// leaves scope, on every early return as well.
struct ConnClose {
    void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnClose>;
struct ResultClear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

// Time between attempts to connect: none while connecting works, then 0.1 s doubling to 2 s
// while it keeps failing, so a database that is down is not hammered and one that is back
// is found within 2 s.
class Backoff {
public:
    // next_ starts at the clock's epoch, so the first attempt, and any after a success, is due at
    // once.
    bool due() const { return Clock::now() >= next_; }
    bool failing() const { return delay_.count() != 0; }
    void failed() {
        // Zero doubled stays zero, so the first failure starts at 100 ms. Successive failures then
        // wait 100, 200, 400, 800, 1600 and 2000 ms, and stay at 2000.
        delay_ = delay_.count() == 0 ? milliseconds(100) : std::min(delay_ * 2, milliseconds(2000));
        next_ = Clock::now() + delay_;
    }
    void succeeded() {
        delay_ = milliseconds(0);
        next_ = {};
    }

private:
    Clock::time_point next_{};
    milliseconds delay_{0};
};

// libpq gives a null connection only when it cannot allocate one. Its messages end in a newline,
// which is trimmed so each error fits one log line.
std::string errorOf(PGconn* c) {
    std::string e = c ? PQerrorMessage(c) : "out of memory";
    while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
    return e;
}

// The URL's own connect_timeout wins over the 5 s given here (later keys override earlier).
Conn connect(const std::string& url, std::string& error) {
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"5", url.c_str(), nullptr};
    // The last argument (expand_dbname) makes libpq read the dbname value as a whole connection
    // string or URL.
    Conn c(PQconnectdbParams(keys, values, 1));
    // Forcing UTF8 makes the text sent and read back UTF-8 whatever the server's default encoding
    // is.
    if (!c || PQstatus(c.get()) != CONNECTION_OK || PQsetClientEncoding(c.get(), "UTF8") != 0) {
        error = errorOf(c.get());
        return nullptr;
    }
    return c;
}

// A null result counts as failure, as does any status other than a completed command or returned
// rows.
bool succeeded(const Result& r) {
    if (!r) return false;
    const auto st = PQresultStatus(r.get());
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

// Values go as text parameters and are never spliced into the SQL, and the server infers their
// types. Only pointers are passed, so params must outlive the call.
Result run(PGconn* c, const char* sql, const std::vector<std::string>& params = {}) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::string& p : params) values.push_back(p.c_str());
    return Result(PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
}

// Parses the text form of an integer column; strtoll yields 0 for text it cannot read.
std::int64_t intAt(const Result& r, int row, int col) { return std::strtoll(PQgetvalue(r.get(), row, col), nullptr, 10); }
// Copies the length libpq reports rather than reading up to a terminator.
std::string textAt(const Result& r, int row, int col) {
    return std::string(PQgetvalue(r.get(), row, col), static_cast<std::size_t>(PQgetlength(r.get(), row, col)));
}
// Rows changed by an INSERT, UPDATE or DELETE.
std::int64_t changed(const Result& r) { return std::strtoll(PQcmdTuples(r.get()), nullptr, 10); }

std::string str(std::string_view s) { return std::string(s); }
// Appends an element of an array literal: quoted, with quotes and backslashes escaped.
void appendArrayItem(std::string& out, std::string_view s) {
    out += '"';
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    out += '"';
}
std::string num(std::int64_t n) { return std::to_string(n); }

// Migration i (from 1) takes a database at schema i - 1 to schema i; each runs once, in the
// transaction that records it.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE marks(
  ident text PRIMARY KEY, name text NOT NULL, publisher text NOT NULL, at bigint NOT NULL);
CREATE TABLE tokens(digest text PRIMARY KEY, expires_at bigint NOT NULL);
CREATE TABLE replay(key text PRIMARY KEY, expires_at bigint NOT NULL);
CREATE TABLE auth_failures(address text PRIMARY KEY, count bigint NOT NULL, last_at bigint NOT NULL);
CREATE TABLE auth_failure_log(id bigserial PRIMARY KEY, at bigint NOT NULL);
CREATE INDEX auth_failure_log_at ON auth_failure_log(at);
CREATE TABLE marks_version(only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row), version bigint NOT NULL);
INSERT INTO marks_version(version) VALUES(1);
-- Every statement that changes a row of marks moves the version and tells the listeners, in
-- its own transaction: the notice goes out when (and only if) the change is committed. A
-- statement that changes nothing (a repeated mark) moves nothing.
CREATE FUNCTION qlmr_bump_marks_version() RETURNS void LANGUAGE plpgsql AS $$
DECLARE v bigint;
BEGIN
  UPDATE marks_version SET version = version + 1 RETURNING version INTO v;
  PERFORM pg_notify('qlmr_marks', v::text);
END $$;
CREATE FUNCTION qlmr_marks_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'TRUNCATE' THEN
    PERFORM qlmr_bump_marks_version();
  ELSIF EXISTS (SELECT 1 FROM changed) THEN
    PERFORM qlmr_bump_marks_version();
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER marks_inserted AFTER INSERT ON marks REFERENCING NEW TABLE AS changed
  FOR EACH STATEMENT EXECUTE FUNCTION qlmr_marks_changed();
CREATE TRIGGER marks_updated AFTER UPDATE ON marks REFERENCING NEW TABLE AS changed
  FOR EACH STATEMENT EXECUTE FUNCTION qlmr_marks_changed();
CREATE TRIGGER marks_deleted AFTER DELETE ON marks REFERENCING OLD TABLE AS changed
  FOR EACH STATEMENT EXECUTE FUNCTION qlmr_marks_changed();
CREATE TRIGGER marks_truncated AFTER TRUNCATE ON marks
  FOR EACH STATEMENT EXECUTE FUNCTION qlmr_marks_changed();
)sql",
};
// Adding a migration without changing kPostgresSchemaVersion, or the reverse, fails to compile.
static_assert(std::size(kMigrations) == kPostgresSchemaVersion);

// One connection for the store's calls, serialised by a mutex like the SQLite store's (the
// GET path never comes here and writes are rare), and one that only listens for notices.
class PostgresStore final : public MarkStore {
public:
    // Takes the connection that openPostgresStore already migrated with. url_ is kept for
    // reconnecting and for the listening connection.
    PostgresStore(std::string url, Conn conn) : url_(std::move(url)), conn_(std::move(conn)) {}

    // Returns true for a new row, false when the ident already existed (ON CONFLICT leaves that
    // row as it was), and empty when the statement failed.
    std::optional<bool> addMark(const StoredMark& m) override {
        return call(true, [&](PGconn* c) -> std::optional<bool> {
            const Result r = run(c,
                                 "INSERT INTO marks(ident, name, publisher, at) VALUES($1, $2, $3, $4) "
                                 "ON CONFLICT (ident) DO NOTHING",
                                 {m.ident, m.name, m.publisher, num(m.at)});
            if (!succeeded(r)) return std::nullopt;
            return changed(r) > 0;
        });
    }
    // One statement over arrays: one round trip, one transaction, one version step and one
    // notice for the whole list.
    std::optional<std::int64_t> addMarks(const std::vector<StoredMark>& marks) override {
        // Fills the four column literals in step, so element i of each belongs to mark i. For
        // example, two marks give {"a","b"} for idents and {10,20} for times. An empty list gives
        // {} everywhere and inserts nothing.
        std::vector<std::string> columns(4, "{");
        for (std::size_t i = 0; i < marks.size(); ++i) {
            const StoredMark& m = marks[i];
            if (i)
                for (std::string& c : columns) c += ',';
            appendArrayItem(columns[0], m.ident);
            appendArrayItem(columns[1], m.name);
            appendArrayItem(columns[2], m.publisher);
            columns[3] += num(m.at);
        }
        for (std::string& c : columns) c += '}';
        return call(true, [&](PGconn* c) -> std::optional<std::int64_t> {
            const Result r = run(c,
                                 "INSERT INTO marks(ident, name, publisher, at) "
                                 "SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::bigint[]) "
                                 "ON CONFLICT (ident) DO NOTHING",
                                 columns);
            if (!succeeded(r)) return std::nullopt;
            // Counts only the rows that were new; idents that already existed add nothing.
            return changed(r);
        });
    }
    std::optional<bool> removeMark(std::string_view ident) override {
        return call(true, [&](PGconn* c) -> std::optional<bool> {
            const Result r = run(c, "DELETE FROM marks WHERE ident = $1", {str(ident)});
            if (!succeeded(r)) return std::nullopt;
            return changed(r) > 0;
        });
    }
    std::optional<std::vector<StoredMark>> listMarks() override {
        return call(true, [&](PGconn* c) -> std::optional<std::vector<StoredMark>> {
            // COLLATE "C" orders idents by bytes, so marks with the same at come back in one order
            // whatever the database locale is.
            const Result r = run(c, "SELECT ident, name, publisher, at FROM marks ORDER BY at, ident COLLATE \"C\"");
            if (!succeeded(r)) return std::nullopt;
            std::vector<StoredMark> out;
            const int rows = PQntuples(r.get());
            out.reserve(static_cast<std::size_t>(rows));
            for (int i = 0; i < rows; ++i) out.push_back({textAt(r, i, 0), textAt(r, i, 1), textAt(r, i, 2), intAt(r, i, 3)});
            return out;
        });
    }
    std::optional<std::int64_t> marksVersion() override {
        return call(true, [&](PGconn* c) -> std::optional<std::int64_t> {
            const Result r = run(c, "SELECT version FROM marks_version");
            // The primary key and its check allow marks_version only one row; any other count is
            // taken as failure.
            if (!succeeded(r) || PQntuples(r.get()) != 1) return std::nullopt;
            return intAt(r, 0, 0);
        });
    }

    // A repeated digest only gets its expiry replaced. The interface returns bool, so an empty
    // result becomes false.
    bool addToken(std::string_view digestHex, std::int64_t expiresAt) override {
        return call(true, [&](PGconn* c) -> std::optional<bool> {
                   if (!succeeded(run(c,
                                      "INSERT INTO tokens(digest, expires_at) VALUES($1, $2) "
                                      "ON CONFLICT (digest) DO UPDATE SET expires_at = EXCLUDED.expires_at",
                                      {str(digestHex), num(expiresAt)})))
                       return std::nullopt;
                   return true;
               }).value_or(false);
    }
    std::optional<bool> tokenValid(std::string_view digestHex, std::int64_t now) override {
        return call(true, [&](PGconn* c) -> std::optional<bool> {
            // The comparison is strict, so a token expiring exactly at now is refused, even before
            // purge deletes it.
            const Result r = run(c, "SELECT 1 FROM tokens WHERE digest = $1 AND expires_at > $2", {str(digestHex), num(now)});
            if (!succeeded(r)) return std::nullopt;
            return PQntuples(r.get()) > 0;
        });
    }

    // One statement decides: a new key is inserted, an expired one is taken over, a live one
    // is left alone. Two instances inserting the same key meet at its unique index, and the
    // second waits for the first and then sees its row. Never retried: a retry of an insert
    // that did commit would refuse the request it had accepted.
    std::optional<bool> insertReplayOnce(std::string_view key, std::int64_t expiresAt, std::int64_t now) override {
        return call(false, [&](PGconn* c) -> std::optional<bool> {
            // Both statements run without BEGIN, so each commits on its own. The delete uses the
            // same now as the condition of the update below.
            if (!succeeded(run(c, "DELETE FROM replay WHERE expires_at <= $1", {num(now)}))) return std::nullopt;
            const Result r = run(c,
                                 "INSERT INTO replay(key, expires_at) VALUES($1, $2) "
                                 "ON CONFLICT (key) DO UPDATE SET expires_at = EXCLUDED.expires_at "
                                 "WHERE replay.expires_at <= $3",
                                 {str(key), num(expiresAt), num(now)});
            if (!succeeded(r)) return std::nullopt;
            // One row changes on an insert or on taking over an expired key. None changes when the
            // WHERE keeps a live key, so true means the key was free.
            return changed(r) > 0;
        });
    }

    std::optional<AuthFailures> authFailures(std::string_view address) override {
        return call(true, [&](PGconn* c) -> std::optional<AuthFailures> {
            const Result r = run(c, "SELECT count, last_at FROM auth_failures WHERE address = $1", {str(address)});
            if (!succeeded(r)) return std::nullopt;
            // An address with no row yet gets the value-initialised AuthFailures.
            if (PQntuples(r.get()) == 0) return AuthFailures{};
            return AuthFailures{intAt(r, 0, 0), intAt(r, 0, 1)};
        });
    }
    // The address's row and the global log in one statement, so both count or neither.
    std::optional<AuthFailures> recordAuthFailure(std::string_view address, std::int64_t now) override {
        // Not repeatable: a retry after a lost reply to a committed insert would count one failure
        // twice.
        return call(false, [&](PGconn* c) -> std::optional<AuthFailures> {
            const Result r = run(c,
                                 "WITH logged AS (INSERT INTO auth_failure_log(at) VALUES($2)) "
                                 "INSERT INTO auth_failures(address, count, last_at) VALUES($1, 1, $2) "
                                 "ON CONFLICT (address) DO UPDATE SET count = auth_failures.count + 1, "
                                 "last_at = GREATEST(auth_failures.last_at, EXCLUDED.last_at) "
                                 "RETURNING count, last_at",
                                 {str(address), num(now)});
            // Example: a row of count 3 with last_at 100, hit by a failure at 90, becomes count 4.
            // GREATEST keeps last_at at 100, so a caller with a clock behind another's never moves
            // it back.
            if (!succeeded(r) || PQntuples(r.get()) != 1) return std::nullopt;
            return AuthFailures{intAt(r, 0, 0), intAt(r, 0, 1)};
        });
    }
    bool clearAuthFailures(std::string_view address) override {
        return call(true, [&](PGconn* c) -> std::optional<bool> {
                   if (!succeeded(run(c, "DELETE FROM auth_failures WHERE address = $1", {str(address)})))
                       return std::nullopt;
                   return true;
               }).value_or(false);
    }
    std::optional<std::int64_t> failuresSince(std::int64_t since) override {
        return call(true, [&](PGconn* c) -> std::optional<std::int64_t> {
            const Result r = run(c, "SELECT count(*) FROM auth_failure_log WHERE at >= $1", {num(since)});
            if (!succeeded(r)) return std::nullopt;
            // count(*) always yields exactly one row, so row 0 exists once the statement has
            // succeeded.
            return intAt(r, 0, 0);
        });
    }

    // Data-modifying CTEs make all four deletes one statement, committed together. Tokens and
    // replay keys go once expired at now; failure rows and log entries go when older than
    // forgetBefore.
    bool purge(std::int64_t now, std::int64_t forgetBefore) override {
        return call(true, [&](PGconn* c) -> std::optional<bool> {
                   if (!succeeded(run(c,
                                      "WITH t AS (DELETE FROM tokens WHERE expires_at <= $1), "
                                      "r AS (DELETE FROM replay WHERE expires_at <= $1), "
                                      "a AS (DELETE FROM auth_failures WHERE last_at < $2) "
                                      "DELETE FROM auth_failure_log WHERE at < $2",
                                      {num(now), num(forgetBefore)})))
                       return std::nullopt;
                   return true;
               }).value_or(false);
    }

    // Returns true when marks may have changed since the last call: a notice came, or the
    // listening connection was lost or is new, so notices could have been missed. Taking listenMu_
    // rather than mu_ keeps a wait from holding up the store calls.
    bool waitForChange(milliseconds timeout) override {
        std::lock_guard lock(listenMu_);
        PGconn* c = listening();
        if (!c) {
            // Sleeping the whole timeout keeps a caller that loops on this from spinning while the
            // database is down.
            std::this_thread::sleep_for(timeout);
            // Notices sent while nobody listened are lost: report a possible change.
            return listenLost_;
        }
        // A connection made after a loss reports one possible change; the next call listens
        // normally.
        if (listenLost_) {
            listenLost_ = false;
            return true;
        }
        // Notices already in libpq's buffer are taken first, because poll never wakes for bytes
        // that were already read from the socket.
        if (drainNotices(c)) return true;
        pollfd p{PQsocket(c), POLLIN, 0};
        // poll gives 0 on timeout and -1 on error, and both count as no change.
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
        // The socket was readable but the read failed or the connection closed. Dropping it makes
        // listening reconnect next time, and the change is reported as possible.
        if (!PQconsumeInput(c) || PQstatus(c) != CONNECTION_OK) {
            listen_.reset();
            listenLost_ = true;
            return true;
        }
        // Data other than a notice can also make the socket readable, so false is still possible
        // here.
        return drainNotices(c);
    }

private:
    // Runs fn on a live connection; empty when there is none (within the back-off) or fn
    // failed. A connection found broken is dropped, so the next call connects anew; when
    // the call may be repeated safely it is, once, on the new connection.
    template <class F>
    auto call(bool repeatable, F fn) -> decltype(fn(nullptr)) {
        // mu_ is held across the reconnect and the retry, so no two store calls ever use conn_ at
        // once.
        std::lock_guard lock(mu_);
        for (int attempt = 0;; ++attempt) {
            PGconn* c = live();
            if (!c) return std::nullopt;
            auto r = fn(c);
            // A statement that failed on a healthy connection (a constraint, a bad value) is
            // returned as it is; only a broken connection is dropped.
            if (r || PQstatus(c) == CONNECTION_OK) return r;
            std::fprintf(stderr, "qlmr-server: lost the database connection: %s\n", errorOf(c).c_str());
            conn_.reset();
            // Example: addMark on a connection the server closed fails, the connection is dropped,
            // and fn runs once more on a new one. A second failure is returned as it is.
            if (!repeatable || attempt > 0) return r;
        }
    }

    // Only the first failed connect is logged. Later failures stay silent until a connect
    // succeeds, which logs the reconnect.
    PGconn* live() {
        if (conn_ && PQstatus(conn_.get()) == CONNECTION_OK) return conn_.get();
        conn_.reset();
        // Within the back-off delay no connect is tried, so the call fails at once instead of
        // waiting.
        if (!backoff_.due()) return nullptr;
        std::string error;
        conn_ = connect(url_, error);
        if (!conn_) {
            if (!backoff_.failing()) std::fprintf(stderr, "qlmr-server: cannot reach the database: %s\n", error.c_str());
            backoff_.failed();
            return nullptr;
        }
        if (backoff_.failing()) std::fprintf(stderr, "qlmr-server: reconnected to the database\n");
        backoff_.succeeded();
        return conn_.get();
    }

    PGconn* listening() {
        if (listen_ && PQstatus(listen_.get()) == CONNECTION_OK) return listen_.get();
        // Losing a listening connection sets listenLost_, because notices sent before the next
        // LISTEN never arrive.
        if (listen_) listenLost_ = true;
        listen_.reset();
        if (!listenBackoff_.due()) return nullptr;
        std::string error;
        Conn c = connect(url_, error);
        // Only a session that has run LISTEN receives notices, so a connection where it failed is
        // discarded.
        if (!c || !succeeded(run(c.get(), "LISTEN qlmr_marks"))) {
            listenBackoff_.failed();
            return nullptr;
        }
        listenBackoff_.succeeded();
        listen_ = std::move(c);
        return listen_.get();
    }

    // The payload of each notice is ignored, since only whether any came matters. Each one is
    // freed with PQfreemem.
    static bool drainNotices(PGconn* c) {
        bool any = false;
        while (PGnotify* n = PQnotifies(c)) {
            any = true;
            PQfreemem(n);
        }
        return any;
    }

    const std::string url_;
    std::mutex mu_;
    Conn conn_;
    Backoff backoff_;
    std::mutex listenMu_;
    Conn listen_;
    Backoff listenBackoff_;
    bool listenLost_ = true;  // nothing heard yet: the first wait reports a possible change
};

// Creates or migrates the schema under a lock held by the transaction, so instances that
// start together migrate one after the other.
bool migrate(PGconn* c, std::string& error) {
    // ROLLBACK also releases the advisory lock; the message given is kept in error.
    auto fail = [&](const std::string& why) {
        error = why;
        run(c, "ROLLBACK");
        return false;
    };
    // A transaction-scoped advisory lock lasts until COMMIT or ROLLBACK. A second instance waits
    // here until the first ends, then reads the version the first one wrote.
    if (!succeeded(run(c, "BEGIN")) || !succeeded(run(c, "SELECT pg_advisory_xact_lock(7148251961)")) ||
        !succeeded(run(c, "CREATE TABLE IF NOT EXISTS schema_version(version integer NOT NULL)")))
        return fail("cannot prepare the schema: " + errorOf(c));
    const Result r = run(c, "SELECT coalesce(max(version), 0) FROM schema_version");
    if (!succeeded(r)) return fail("cannot read the schema version: " + errorOf(c));
    // coalesce makes an empty schema_version read as 0, meaning no schema yet.
    const std::int64_t version = intAt(r, 0, 0);
    if (version > kPostgresSchemaVersion)
        return fail("the database was written by a newer server (schema " + std::to_string(version) + ")");
    // Example: a new database at 0 runs kMigrations[0] and records 1. One already at
    // kPostgresSchemaVersion runs nothing and only commits.
    for (std::int64_t next = version + 1; next <= kPostgresSchemaVersion; ++next) {
        // Uses PQexec rather than run, because a migration holds several statements and
        // PQexecParams takes only one.
        if (!succeeded(Result(PQexec(c, kMigrations[next - 1]))) ||
            !succeeded(run(c, "INSERT INTO schema_version(version) VALUES($1)", {num(next)})))
            return fail("cannot create the schema (version " + std::to_string(next) + "): " + errorOf(c));
    }
    if (!succeeded(run(c, "COMMIT"))) return fail("cannot create the schema: " + errorOf(c));
    return true;
}
}  // namespace

// This first connect runs outside any back-off. A failure here fails startup with its message, and
// a store is returned only once the schema is current.
std::unique_ptr<MarkStore> openPostgresStore(const std::string& url, std::string& error) {
    Conn c = connect(url, error);
    if (!c) {
        error = "cannot connect to the database: " + error;
        return nullptr;
    }
    if (!migrate(c.get(), error)) return nullptr;
    return std::make_unique<PostgresStore>(url, std::move(c));
}
