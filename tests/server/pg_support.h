// The PostgreSQL server the tests use: QLMR_TEST_DATABASE_URL when set, else the one the
// qlmr_postgres test fixture started (tools/pg-test-server.sh, its URL in
// QLMR_PG_FIXTURE_DIR/url). Each test works in a schema of its own, dropped at the end of
// the program, so tests never see each other's rows.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <libpq-fe.h>

inline std::string testDatabaseUrl() {
    if (const char* url = std::getenv("QLMR_TEST_DATABASE_URL"); url && *url) return url;
    std::ifstream in(std::string(QLMR_PG_FIXTURE_DIR) + "/url");
    std::string url;
    std::getline(in, url);
    return url;
}

// Runs one statement on a connection of its own; the error text, empty on success.
inline std::string runSql(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    std::string error;
    if (PQstatus(c) != CONNECTION_OK) {
        error = PQerrorMessage(c);
    } else {
        PGresult* r = PQexec(c, sql.c_str());
        const auto st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) error = PQresultErrorMessage(r);
        PQclear(r);
    }
    PQfinish(c);
    return error;
}

// The URL of a new, empty schema (the connection's search_path set to it).
class TestSchemas : public testing::Environment {
public:
    static TestSchemas& instance() {
        static TestSchemas* one = [] {
            auto* s = new TestSchemas;
            testing::AddGlobalTestEnvironment(s);  // owned by googletest from here on
            return s;
        }();
        return *one;
    }
    std::string fresh() {
        const std::string base = testDatabaseUrl();
        if (base.empty()) {
            ADD_FAILURE() << "no PostgreSQL for the tests: run them through ctest (the qlmr_postgres fixture) or set "
                             "QLMR_TEST_DATABASE_URL";
            return {};
        }
        std::random_device rd;
        const std::string name = "qlmr_test_" + std::to_string(rd()) + std::to_string(rd());
        const std::string error = runSql(base, "CREATE SCHEMA " + name);
        if (!error.empty()) {
            ADD_FAILURE() << "cannot create a schema: " << error;
            return {};
        }
        names_.push_back(name);
        return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + name;
    }
    void TearDown() override {
        for (const std::string& n : names_) runSql(testDatabaseUrl(), "DROP SCHEMA " + n + " CASCADE");
    }

private:
    std::vector<std::string> names_;
};

// One schema per key (a test's folder): the first call makes it, later calls reuse it.
inline std::string schemaUrlFor(const std::string& key) {
    static std::map<std::string, std::string> urls;
    auto it = urls.find(key);
    if (it == urls.end()) it = urls.emplace(key, TestSchemas::instance().fresh()).first;
    return it->second;
}
