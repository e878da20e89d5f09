// The store contract run against the SQLite store, and what only a file-backed store does.
#include "store_contract.h"

#include <fstream>

#include <sqlite3.h>

#include "server/sqlite_store.h"

namespace {
// Every call opens marks.db in `dir`, so a second call for the same folder opens another
// connection to the same file, which the contract needs. On failure it reports the error text and
// returns null, and the fixture's SetUp then stops the test.
std::unique_ptr<MarkStore> openIn(const std::string& dir) {
    std::string error;
    auto store = openSqliteStore(dir + "/marks.db", error);
    EXPECT_NE(store, nullptr) << error;
    return store;
}
}  // namespace

// The name generator uses the factory's label as the parameter suffix in test names.
INSTANTIATE_TEST_SUITE_P(Sqlite, StoreContract, testing::Values(StoreFactory{"sqlite", openIn}),
                         [](const auto& info) { return info.param.name; });

TEST(SqliteStore, MarksAndTokensSurviveAReopen) {
    TempDir dir;
    {
        // The inner scope destroys the first store before the reopen, so the mark and the token
        // must have reached the file, not only a live connection.
        auto store = openIn(dir.path());
        ASSERT_EQ(store->addMark({"aa", "Driftwood VPN", "Driftwood Networks", 5}), true);
        ASSERT_TRUE(store->addToken("digest", 100));
    }
    auto store = openIn(dir.path());
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->listMarks()->size(), 1u);
    EXPECT_EQ(store->listMarks()->front().name, "Driftwood VPN");
    EXPECT_EQ(store->tokenValid("digest", 99), true);
}

TEST(SqliteStore, UsesWalModeAndRecordsTheSchemaVersion) {
    TempDir dir;
    // The store is a temporary and is closed by the end of this line, before the file is opened
    // directly.
    ASSERT_NE(openIn(dir.path()), nullptr);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("marks.db").c_str(), &db), SQLITE_OK);
    // Runs one query and keeps the first column of the row it returns, or empty for NULL. An error
    // leaves the string empty, so the comparison fails.
    auto one = [&](const char* sql) {
        std::string out;
        sqlite3_exec(db, sql, [](void* p, int, char** v, char**) {
            *static_cast<std::string*>(p) = v[0] ? v[0] : "";
            return 0;
        }, &out, nullptr);
        return out;
    };
    EXPECT_EQ(one("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(one("SELECT max(version) FROM schema_version"), std::to_string(kSqliteSchemaVersion));
    sqlite3_close(db);
}

TEST(SqliteStore, RefusesANewerSchemaAndAFileThatIsNoDatabase) {
    TempDir dir;
    ASSERT_NE(openIn(dir.path()), nullptr);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("marks.db").c_str(), &db), SQLITE_OK);
    // A row with version 99 makes the file's highest schema version greater than the one this
    // build knows.
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO schema_version VALUES(99)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::string error;
    EXPECT_EQ(openSqliteStore(dir.file("marks.db"), error), nullptr);
    EXPECT_NE(error.find("newer"), std::string::npos) << error;

    // The temporary stream writes and closes the file before the open below.
    std::ofstream(dir.file("junk.db")) << "this is not a database, only some text that is long enough";
    error.clear();
    EXPECT_EQ(openSqliteStore(dir.file("junk.db"), error), nullptr);
    EXPECT_FALSE(error.empty());
}

// A file of the first schema (no marks version) is brought up to date on open, its marks
// kept, and from then on its version follows the marks.
TEST(SqliteStore, MigratesAFileOfTheFirstSchema) {
    TempDir dir;
    sqlite3* db = nullptr;
    // Builds, by hand, a file whose only schema version is 1 and which holds one mark.
    ASSERT_EQ(sqlite3_open(dir.file("marks.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE schema_version(version INTEGER NOT NULL);"
                           "INSERT INTO schema_version VALUES(1);"
                           "CREATE TABLE marks(ident TEXT PRIMARY KEY, name TEXT NOT NULL, publisher TEXT NOT NULL,"
                           " at INTEGER NOT NULL);"
                           "CREATE TABLE tokens(digest TEXT PRIMARY KEY, expires_at INTEGER NOT NULL);"
                           "CREATE TABLE replay(key TEXT PRIMARY KEY, expires_at INTEGER NOT NULL);"
                           "CREATE TABLE auth_failures(address TEXT PRIMARY KEY, count INTEGER NOT NULL,"
                           " last_at INTEGER NOT NULL);"
                           "CREATE TABLE auth_failure_log(id INTEGER PRIMARY KEY, at INTEGER NOT NULL);"
                           "INSERT INTO marks VALUES('aa', 'Kept', 'P', 5);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    auto store = openIn(dir.path());
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->listMarks()->size(), 1u);
    EXPECT_EQ(store->listMarks()->front().name, "Kept");
    // Taken after the migration, so the add below must move the version that open set up.
    const auto before = store->marksVersion();
    ASSERT_TRUE(before);
    ASSERT_EQ(store->addMark({"bb", "New", "", 6}), true);
    EXPECT_NE(store->marksVersion(), before);
    EXPECT_TRUE(store->addToken("digest", 100));
    // Closes the store so the file can be read directly.
    store.reset();

    ASSERT_EQ(sqlite3_open(dir.file("marks.db").c_str(), &db), SQLITE_OK);
    std::string versions;
    // Ordering the subquery makes group_concat join the versions in ascending order. The migration
    // keeps the row for 1 and adds one for 2.
    sqlite3_exec(db, "SELECT group_concat(version) FROM (SELECT version FROM schema_version ORDER BY version)",
                 [](void* p, int, char** v, char**) {
                     *static_cast<std::string*>(p) = v[0] ? v[0] : "";
                     return 0;
                 },
                 &versions, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(versions, "1,2");
}
