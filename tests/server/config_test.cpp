// The server's settings: file lines, environment overrides, and values refused.
#include <gtest/gtest.h>

#include <map>

#include "server/config.h"

// Tests the server settings: applyConfigText parses key = value lines into a ServerConfig,
// applyEnvironment then lays QLMR_ variables over it through a lookup callback, and applySetting
// sets a single key. Each returns std::nullopt on success and a value when it refuses. Running
// file then environment on one config shows that a key the environment does not name keeps its
// file value.
TEST(ServerConfig, FileThenEnvironment) {
    ServerConfig c;
    // The text mixes a comment line, a blank line, a CRLF ending and keys with or without spaces
    // around '=', and all of it must parse.
    ASSERT_EQ(applyConfigText(c, "# comment\n\nlisten = 0.0.0.0:9000\r\ndb=/var/lib/qlmr/marks.db\n"
                                 "token_ttl = 3600\nthreads=4\naccess_log = off\ntrusted_proxy = 127.0.0.1\n"),
              std::nullopt);
    EXPECT_EQ(c.listenHost, "0.0.0.0");
    EXPECT_EQ(c.listenPort, 9000);
    EXPECT_EQ(c.dbPath, "/var/lib/qlmr/marks.db");
    EXPECT_EQ(c.tokenTtl, 3600);
    EXPECT_EQ(c.threads, 4);
    EXPECT_FALSE(c.accessLog);
    EXPECT_EQ(c.trustedProxy, "127.0.0.1");
    EXPECT_EQ(c.maxHeaderBytes, 8192u);  // the defaults of the limits not set
    EXPECT_EQ(c.requestTimeout, 10);

    const std::map<std::string, std::string> env{{"QLMR_LISTEN", "127.0.0.1:0"}, {"QLMR_THREADS", "64"},
                                                 {"QLMR_PASSWORD_HASH", "$argon2id$v=19$m=256,t=1,p=1$x$y"},
                                                 {"QLMR_MAX_HEADER_BYTES", "16384"}, {"QLMR_REQUEST_TIMEOUT", "3"},
                                                 {"QLMR_DATABASE_URL", "postgresql://qlmr@db.internal/marks"}};
    // The lookup returns the map's value, or nullopt for a name not in it, so only these six
    // variables override anything.
    ASSERT_EQ(applyEnvironment(c, [&](const char* name) -> std::optional<std::string> {
                  auto it = env.find(name);
                  return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
              }),
              std::nullopt);
    EXPECT_EQ(c.listenPort, 0);
    EXPECT_EQ(c.threads, 64);
    EXPECT_EQ(c.passwordHash, "$argon2id$v=19$m=256,t=1,p=1$x$y");
    EXPECT_EQ(c.dbPath, "/var/lib/qlmr/marks.db");  // not overridden
    EXPECT_EQ(c.databaseUrl, "postgresql://qlmr@db.internal/marks");
    EXPECT_EQ(c.maxHeaderBytes, 16384u);
    EXPECT_EQ(c.requestTimeout, 3);
}

TEST(ServerConfig, SqliteUnlessADatabaseUrlIsGiven) {
    ServerConfig c;
    EXPECT_EQ(c.databaseUrl, "");
    // The empty string is accepted too, and it sets databaseUrl back to the empty value a fresh
    // config starts with.
    for (const char* url : {"postgresql://u:p@127.0.0.1:5432/db?sslmode=require", "postgres://db/marks", ""}) {
        EXPECT_EQ(applySetting(c, "database_url", url), std::nullopt) << url;
        EXPECT_EQ(c.databaseUrl, url);
    }
}

TEST(ServerConfig, RefusesUnknownKeysAndValuesOutOfRange) {
    const char* bad[] = {"colour = red", "listen = 8787", "listen = host:99999", "listen = :80", "threads = 0",
                         "threads = many", "token_ttl = -5", "token_ttl = 30d", "max_body = 10",
                         "password_hash = $argon2i$v=19$m=256,t=1,p=1$x$y", "access_log = maybe", "no equals sign",
                         "db =", "database_url = mysql://db/marks", "database_url = host=db dbname=marks",
                         "max_header_bytes = 100", "max_header_bytes = 2000000", "request_timeout = 0",
                         "request_timeout = 10s"};
    // A fresh config for each line keeps one refused line from affecting the next, and each line
    // alone must give an error, such as a port of 99999 or an argon2i hash.
    for (const char* line : bad) {
        ServerConfig c;
        EXPECT_NE(applyConfigText(c, line), std::nullopt) << line;
    }
}
