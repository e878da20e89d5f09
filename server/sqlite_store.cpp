#include "server/sqlite_store.h"

#include <iterator>
#include <mutex>

#include <sqlite3.h>

namespace {
// A prepared statement, finalised by its scope; reset before each use.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK; }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool ok() const { return ok_; }
    Stmt& text(int i, std::string_view v) {
        ok_ = ok_ && sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
        return *this;
    }
    Stmt& int64(int i, std::int64_t v) {
        ok_ = ok_ && sqlite3_bind_int64(s_, i, v) == SQLITE_OK;
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return ok_ ? sqlite3_step(s_) : SQLITE_ERROR; }
    bool run() { return step() == SQLITE_DONE; }
    std::string columnText(int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, i))) : std::string();
    }
    std::int64_t columnInt(int i) { return sqlite3_column_int64(s_, i); }
    bool columnNull(int i) { return sqlite3_column_type(s_, i) == SQLITE_NULL; }

private:
    sqlite3_stmt* s_ = nullptr;
    bool ok_ = false;
};

// One connection shared by every thread, serialised by a mutex: the GET path never comes
// here, and writes are rare, so one connection is plenty.
class SqliteStore final : public MarkStore {
public:
    explicit SqliteStore(sqlite3* db) : db_(db) {}
    ~SqliteStore() override { sqlite3_close(db_); }

    std::optional<bool> addMark(const StoredMark& m) override {
        std::lock_guard lock(mu_);
        Stmt s(db_, "INSERT OR IGNORE INTO marks(ident, name, publisher, at) VALUES(?1, ?2, ?3, ?4)");
        if (!s.text(1, m.ident).text(2, m.name).text(3, m.publisher).int64(4, m.at).run()) return std::nullopt;
        return sqlite3_changes(db_) > 0;
    }
    std::optional<std::int64_t> addMarks(const std::vector<StoredMark>& marks) override {
        std::lock_guard lock(mu_);
        if (!exec("BEGIN IMMEDIATE")) return std::nullopt;
        std::int64_t added = 0;
        for (const StoredMark& m : marks) {
            Stmt s(db_, "INSERT OR IGNORE INTO marks(ident, name, publisher, at) VALUES(?1, ?2, ?3, ?4)");
            if (!s.text(1, m.ident).text(2, m.name).text(3, m.publisher).int64(4, m.at).run()) {
                exec("ROLLBACK");
                return std::nullopt;
            }
            added += sqlite3_changes(db_);
        }
        if (!exec("COMMIT")) {
            exec("ROLLBACK");
            return std::nullopt;
        }
        return added;
    }
    std::optional<bool> removeMark(std::string_view ident) override {
        std::lock_guard lock(mu_);
        Stmt s(db_, "DELETE FROM marks WHERE ident = ?1");
        if (!s.text(1, ident).run()) return std::nullopt;
        return sqlite3_changes(db_) > 0;
    }
    std::optional<std::vector<StoredMark>> listMarks() override {
        std::lock_guard lock(mu_);
        Stmt s(db_, "SELECT ident, name, publisher, at FROM marks ORDER BY at, ident");
        std::vector<StoredMark> out;
        int rc;
        while ((rc = s.step()) == SQLITE_ROW)
            out.push_back({s.columnText(0), s.columnText(1), s.columnText(2), s.columnInt(3)});
        if (rc != SQLITE_DONE) return std::nullopt;
        return out;
    }
    std::optional<std::int64_t> marksVersion() override {
        std::lock_guard lock(mu_);
        Stmt s(db_, "SELECT version FROM marks_version");
        if (s.step() != SQLITE_ROW) return std::nullopt;
        return s.columnInt(0);
    }

    bool addToken(std::string_view digestHex, std::int64_t expiresAt) override {
        std::lock_guard lock(mu_);
        Stmt s(db_, "INSERT OR REPLACE INTO tokens(digest, expires_at) VALUES(?1, ?2)");
        return s.text(1, digestHex).int64(2, expiresAt).run();
    }
    std::optional<bool> tokenValid(std::string_view digestHex, std::int64_t now) override {
        std::lock_guard lock(mu_);
        Stmt s(db_, "SELECT 1 FROM tokens WHERE digest = ?1 AND expires_at > ?2");
        const int rc = s.text(1, digestHex).int64(2, now).step();
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        return std::nullopt;
    }

    std::optional<bool> insertReplayOnce(std::string_view key, std::int64_t expiresAt, std::int64_t now) override {
        std::lock_guard lock(mu_);
        if (!Stmt(db_, "DELETE FROM replay WHERE expires_at <= ?1").int64(1, now).run()) return std::nullopt;
        Stmt s(db_, "INSERT OR IGNORE INTO replay(key, expires_at) VALUES(?1, ?2)");
        if (!s.text(1, key).int64(2, expiresAt).run()) return std::nullopt;
        return sqlite3_changes(db_) > 0;
    }

    std::optional<AuthFailures> authFailures(std::string_view address) override {
        std::lock_guard lock(mu_);
        return readFailures(address);
    }
    std::optional<AuthFailures> recordAuthFailure(std::string_view address, std::int64_t now) override {
        std::lock_guard lock(mu_);
        if (!exec("BEGIN IMMEDIATE")) return std::nullopt;
        const bool ok =
            Stmt(db_, "INSERT INTO auth_failures(address, count, last_at) VALUES(?1, 1, ?2) "
                      "ON CONFLICT(address) DO UPDATE SET count = count + 1, last_at = ?2")
                .text(1, address).int64(2, now).run() &&
            Stmt(db_, "INSERT INTO auth_failure_log(at) VALUES(?1)").int64(1, now).run();
        if (!ok || !exec("COMMIT")) {
            exec("ROLLBACK");
            return std::nullopt;
        }
        return readFailures(address);
    }
    bool clearAuthFailures(std::string_view address) override {
        std::lock_guard lock(mu_);
        return Stmt(db_, "DELETE FROM auth_failures WHERE address = ?1").text(1, address).run();
    }
    std::optional<std::int64_t> failuresSince(std::int64_t since) override {
        std::lock_guard lock(mu_);
        Stmt s(db_, "SELECT count(*) FROM auth_failure_log WHERE at >= ?1");
        if (s.int64(1, since).step() != SQLITE_ROW) return std::nullopt;
        return s.columnInt(0);
    }

    bool purge(std::int64_t now, std::int64_t forgetBefore) override {
        std::lock_guard lock(mu_);
        return Stmt(db_, "DELETE FROM tokens WHERE expires_at <= ?1").int64(1, now).run() &&
               Stmt(db_, "DELETE FROM replay WHERE expires_at <= ?1").int64(1, now).run() &&
               Stmt(db_, "DELETE FROM auth_failures WHERE last_at < ?1").int64(1, forgetBefore).run() &&
               Stmt(db_, "DELETE FROM auth_failure_log WHERE at < ?1").int64(1, forgetBefore).run();
    }

private:
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    std::optional<AuthFailures> readFailures(std::string_view address) {
        Stmt s(db_, "SELECT count, last_at FROM auth_failures WHERE address = ?1");
        const int rc = s.text(1, address).step();
        if (rc == SQLITE_ROW) return AuthFailures{s.columnInt(0), s.columnInt(1)};
        if (rc == SQLITE_DONE) return AuthFailures{};
        return std::nullopt;
    }

    sqlite3* db_;
    std::mutex mu_;
};

// Migration i (from 1) takes a database at schema i - 1 to schema i; each runs once, in the
// transaction that records it.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE IF NOT EXISTS marks(
  ident TEXT PRIMARY KEY, name TEXT NOT NULL, publisher TEXT NOT NULL, at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(digest TEXT PRIMARY KEY, expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS replay(key TEXT PRIMARY KEY, expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS auth_failures(
  address TEXT PRIMARY KEY, count INTEGER NOT NULL, last_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS auth_failure_log(id INTEGER PRIMARY KEY, at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS auth_failure_log_at ON auth_failure_log(at);
)sql",
    // The marks' version, moved by triggers so that no way of changing the marks forgets it.
    // An ignored INSERT OR IGNORE inserts no row and fires nothing.
    R"sql(
CREATE TABLE marks_version(only_row INTEGER PRIMARY KEY CHECK (only_row = 1), version INTEGER NOT NULL);
INSERT INTO marks_version(only_row, version) VALUES(1, 1);
CREATE TRIGGER marks_inserted AFTER INSERT ON marks BEGIN UPDATE marks_version SET version = version + 1; END;
CREATE TRIGGER marks_updated AFTER UPDATE ON marks BEGIN UPDATE marks_version SET version = version + 1; END;
CREATE TRIGGER marks_deleted AFTER DELETE ON marks BEGIN UPDATE marks_version SET version = version + 1; END;
)sql",
};
static_assert(std::size(kMigrations) == kSqliteSchemaVersion);

std::string lastError(sqlite3* db, const std::string& what) { return what + ": " + sqlite3_errmsg(db); }
}  // namespace

std::unique_ptr<MarkStore> openSqliteStore(const std::string& path, std::string& error) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto db = std::make_unique<SqliteStore>(raw);  // closes raw on every return below
    if (rc != SQLITE_OK) {
        error = raw ? lastError(raw, "cannot open " + path) : "cannot open " + path;
        return nullptr;
    }
    sqlite3_busy_timeout(raw, 5000);
    auto exec = [&](const char* sql) { return sqlite3_exec(raw, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
    // journal_mode answers with the mode it got; a file that is not a database fails here.
    {
        Stmt wal(raw, "PRAGMA journal_mode=WAL");
        if (wal.step() != SQLITE_ROW || wal.columnText(0) != "wal") {
            error = lastError(raw, "cannot use WAL mode on " + path);
            return nullptr;
        }
    }
    if (!exec("PRAGMA synchronous=NORMAL") || !exec("BEGIN IMMEDIATE")) {
        error = lastError(raw, "cannot prepare " + path);
        return nullptr;
    }
    bool ok = exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
    std::int64_t version = 0;
    bool haveVersion = false;
    if (ok) {
        Stmt s(raw, "SELECT max(version) FROM schema_version");
        ok = s.step() == SQLITE_ROW;
        haveVersion = ok && !s.columnNull(0);
        if (haveVersion) version = s.columnInt(0);
    }
    if (ok && haveVersion && version > kSqliteSchemaVersion) {
        exec("ROLLBACK");
        error = path + " was written by a newer server (schema " + std::to_string(version) + ")";
        return nullptr;
    }
    for (std::int64_t next = version + 1; ok && next <= kSqliteSchemaVersion; ++next)
        ok = exec(kMigrations[next - 1]) &&
             Stmt(raw, "INSERT INTO schema_version(version) VALUES(?1)").int64(1, next).run();
    if (!ok || !exec("COMMIT")) {
        error = lastError(raw, "cannot create the schema in " + path);
        exec("ROLLBACK");
        return nullptr;
    }
    return db;
}
