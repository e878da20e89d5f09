// The store contract run against the PostgreSQL store, and what only that store does: its
// schema and version, notices of changes, and a connection that comes back.
#include "store_contract.h"

#include <chrono>

#include "pg_support.h"
#include "server/postgres_store.h"

namespace {
TestSchemas& schemas = TestSchemas::instance();

std::unique_ptr<MarkStore> openIn(const std::string& dir) {
    std::string error;
    auto store = openPostgresStore(schemaUrlFor(dir), error);
    EXPECT_NE(store, nullptr) << error;
    return store;
}

std::string scalar(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "(error)";
    PQclear(r);
    PQfinish(c);
    return out;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Postgres, StoreContract, testing::Values(StoreFactory{"postgres", openIn}),
                         [](const auto& info) { return info.param.name; });

TEST(PostgresStore, RecordsTheSchemaVersionAndRefusesANewerOne) {
    const std::string url = schemas.fresh();
    std::string error;
    ASSERT_NE(openPostgresStore(url, error), nullptr) << error;
    EXPECT_EQ(scalar(url, "SELECT max(version) FROM schema_version"), std::to_string(kPostgresSchemaVersion));
    // A second start finds the schema in place and adds nothing.
    ASSERT_NE(openPostgresStore(url, error), nullptr) << error;
    EXPECT_EQ(scalar(url, "SELECT count(*) FROM schema_version"), "1");

    ASSERT_EQ(runSql(url, "INSERT INTO schema_version VALUES(99)"), "");
    error.clear();
    EXPECT_EQ(openPostgresStore(url, error), nullptr);
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

TEST(PostgresStore, AnUnreachableDatabaseIsReportedAtStart) {
    std::string error;
    EXPECT_EQ(openPostgresStore("postgresql://nobody@127.0.0.1:1/none?connect_timeout=2", error), nullptr);
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

// A change through one connection wakes a waiting one at once, and only a change does; a
// change made by hand in SQL moves the version too.
TEST(PostgresStore, AChangeWakesTheOtherConnectionsWaitAtOnce) {
    const std::string url = schemas.fresh();
    std::string error;
    auto waiter = openPostgresStore(url, error);
    auto writer = openPostgresStore(url, error);
    ASSERT_TRUE(waiter && writer) << error;
    // The first wait reports a possible change: nothing was heard before listening.
    EXPECT_TRUE(waiter->waitForChange(std::chrono::milliseconds(2000)));
    EXPECT_FALSE(waiter->waitForChange(std::chrono::milliseconds(200)));

    std::thread write([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        writer->addMark({"aa", "A", "", 1});
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waiter->waitForChange(std::chrono::milliseconds(3000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    write.join();

    ASSERT_EQ(writer->addMark({"aa", "A", "", 1}), false);  // no change, no notice
    EXPECT_FALSE(waiter->waitForChange(std::chrono::milliseconds(300)));

    const std::int64_t before = waiter->marksVersion().value();
    ASSERT_EQ(runSql(url, "UPDATE marks SET name = 'renamed by hand'"), "");
    EXPECT_TRUE(waiter->waitForChange(std::chrono::milliseconds(3000)));
    EXPECT_NE(waiter->marksVersion().value(), before);
}
