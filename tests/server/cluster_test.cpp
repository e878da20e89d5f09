// Several marks server instances on one PostgreSQL database, each with its own connections,
// snapshot, refresher and HTTP server on a loopback port, spoken to over real HTTP: what
// one instance accepts, refuses or counts holds on the others, and a database restart
// costs writes for a while and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <httplib.h>

#include "marks/identity.h"
#include "marks/wire.h"
#include "pg_support.h"
#include "server/http_server.h"
#include "server/password.h"
#include "server/postgres_store.h"
#include "server/snapshot_refresher.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr const char* kPassword = "集群 password";

TestSchemas& schemas = TestSchemas::instance();

// Forwards to a store but never hears its change notices, as when a notice is lost: the
// refresher then has only its periodic version check.
class DeafStore final : public MarkStore {
public:
    explicit DeafStore(std::unique_ptr<MarkStore> inner) : inner_(std::move(inner)) {}
    std::optional<bool> addMark(const StoredMark& m) override { return inner_->addMark(m); }
    std::optional<bool> removeMark(std::string_view i) override { return inner_->removeMark(i); }
    std::optional<std::vector<StoredMark>> listMarks() override { return inner_->listMarks(); }
    std::optional<std::int64_t> marksVersion() override { return inner_->marksVersion(); }
    bool addToken(std::string_view d, std::int64_t e) override { return inner_->addToken(d, e); }
    std::optional<bool> tokenValid(std::string_view d, std::int64_t n) override { return inner_->tokenValid(d, n); }
    std::optional<bool> insertReplayOnce(std::string_view k, std::int64_t e, std::int64_t n) override {
        return inner_->insertReplayOnce(k, e, n);
    }
    std::optional<AuthFailures> authFailures(std::string_view a) override { return inner_->authFailures(a); }
    std::optional<AuthFailures> recordAuthFailure(std::string_view a, std::int64_t n) override {
        return inner_->recordAuthFailure(a, n);
    }
    bool clearAuthFailures(std::string_view a) override { return inner_->clearAuthFailures(a); }
    std::optional<std::int64_t> failuresSince(std::int64_t s) override { return inner_->failuresSince(s); }
    bool purge(std::int64_t n, std::int64_t f) override { return inner_->purge(n, f); }

private:
    std::unique_ptr<MarkStore> inner_;
};

// One server instance: what qlmr-server's main sets up, on a free loopback port.
struct Instance {
    std::unique_ptr<MarkStore> store;
    std::unique_ptr<MarksService> service;
    std::unique_ptr<SnapshotRefresher> refresher;
    MarksHttpServer server;
    std::thread thread;
    int port = 0;

    ~Instance() {
        server.stop();
        if (thread.joinable()) thread.join();
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(4);
        c.set_read_timeout(8);
        return c;
    }
};

struct Reply {
    int status = 0;
    std::string body;
    std::string etag;
};

class Cluster : public testing::Test {
protected:
    void SetUp() override {
        url = schemas.fresh();
        ASSERT_FALSE(url.empty());
        config.passwordHash = hashPassword(kPassword, ArgonCost{1, 256, 1}).value();
        config.threads = 4;
        config.accessLog = false;
    }

    Instance& start(bool hearsNotices = true) {
        auto& in = *instances.emplace_back(std::make_unique<Instance>());
        std::string error;
        in.store = openPostgresStore(url, error);
        EXPECT_NE(in.store, nullptr) << error;
        if (!in.store) throw std::runtime_error(error);
        if (!hearsNotices) in.store = std::make_unique<DeafStore>(std::move(in.store));
        in.service = std::make_unique<MarksService>(config, *in.store);
        EXPECT_TRUE(rebuildSnapshot(*in.service));
        in.refresher = std::make_unique<SnapshotRefresher>(*in.service);
        setUpHttpServer(in.server, *in.service, unixNow);
        in.port = in.server.bind_to_any_port("127.0.0.1");
        EXPECT_GT(in.port, 0);
        in.thread = std::thread([&in] { in.server.listen_after_bind(); });
        return in;
    }

    static Reply get(const Instance& in, const httplib::Headers& headers = {}) {
        auto r = in.client().Get("/qlmr/marks", headers);
        if (!r) return {};
        return {r->status, r->body, r->get_header_value("ETag")};
    }
    static Reply post(const Instance& in, const std::string& path, const std::string& body,
                      const httplib::Headers& headers = {}) {
        auto r = in.client().Post(path, headers, body, "application/json");
        if (!r) return {};
        return {r->status, r->body, ""};
    }
    static std::string login(const Instance& in) {
        const Reply r = post(in, "/qlmr/auth", authBody(kPassword));
        authReply a;
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(decodeAuthReply(r.body, a), std::nullopt);
        return a.Token;
    }
    static httplib::Headers signedHeaders(const std::string& token, std::string_view suffix,
                                          std::int64_t ts = unixNow()) {
        const std::string t = std::to_string(ts);
        return {{"X-Admin-Token", token}, {"X-Timestamp", t}, {"X-Signature", requestSignature(token, t, suffix)}};
    }
    static Reply mark(const Instance& in, const std::string& token, const std::string& name) {
        return post(in, "/qlmr/mark", markBody(name, "Publisher"), signedHeaders(token, "/mark"));
    }
    static bool lists(const Reply& r, const std::string& name) {
        marksReply m;
        if (r.status != 200 || decodeMarksReply(r.body, m)) return false;
        const std::string ident = identOf(name, "Publisher");
        return std::any_of(m.Marks.begin(), m.Marks.end(), [&](const cloudMark& c) { return c.Ident == ident; });
    }
    // How long until the instance's list shows (or no longer shows) name; over limit: limit.
    static Clock::duration untilListed(const Instance& in, const std::string& name, bool wanted,
                                       Clock::duration limit = 3s) {
        const auto start = Clock::now();
        while (Clock::now() - start < limit) {
            if (lists(get(in), name) == wanted) return Clock::now() - start;
            std::this_thread::sleep_for(10ms);
        }
        return limit;
    }

    std::string url;
    ServerConfig config;
    std::vector<std::unique_ptr<Instance>> instances;
};
}  // namespace

TEST_F(Cluster, AWriteOnOneInstanceIsServedByEveryOtherWithinASecond) {
    Instance& a = start();
    Instance& b = start();
    Instance& deaf = start(false);  // no notices: the periodic version check alone
    const std::string token = login(a);

    ASSERT_EQ(mark(a, token, "Driftwood VPN").status, 200);
    for (Instance* other : {&b, &deaf}) EXPECT_LT(untilListed(*other, "Driftwood VPN", true), 1s) << other->port;
    // The same data gives the same bytes and ETag everywhere, so a client's If-None-Match
    // holds whichever instance answers.
    const Reply fromA = get(a), fromB = get(b), fromDeaf = get(deaf);
    EXPECT_EQ(fromA.body, fromB.body);
    EXPECT_EQ(fromA.etag, fromB.etag);
    EXPECT_EQ(fromA.etag, fromDeaf.etag);
    EXPECT_EQ(get(b, {{"If-None-Match", fromA.etag}}).status, 304);
    EXPECT_EQ(get(deaf, {{"If-None-Match", fromA.etag}}).status, 304);

    // And back: an unmark through the other instance, with the token the first gave out.
    const Reply unmarked =
        post(b, "/qlmr/unmark", markBody("Driftwood VPN", "Publisher"), signedHeaders(token, "/unmark"));
    ASSERT_EQ(unmarked.status, 200) << unmarked.body;
    for (Instance* other : {&a, &deaf}) EXPECT_LT(untilListed(*other, "Driftwood VPN", false), 1s) << other->port;
    EXPECT_EQ(get(a).etag, get(b).etag);
}

TEST_F(Cluster, ASignedWriteReplayedOnAnotherInstanceIsRefused) {
    Instance& a = start();
    Instance& b = start();
    const std::string token = login(a);
    const std::int64_t ts = unixNow();
    const std::string body = markBody("Replayed", "Publisher");

    ASSERT_EQ(post(a, "/qlmr/mark", body, signedHeaders(token, "/mark", ts)).status, 200);
    EXPECT_EQ(post(b, "/qlmr/mark", body, signedHeaders(token, "/mark", ts)).status, 409);
    EXPECT_EQ(post(a, "/qlmr/mark", body, signedHeaders(token, "/mark", ts)).status, 409);
    // The token itself is good on both; only the used signature is spent.
    EXPECT_EQ(post(b, "/qlmr/mark", body, signedHeaders(token, "/mark", ts - 1)).status, 200);
}

TEST_F(Cluster, LoginBackOffCountsFailuresOnEveryInstance) {
    config.trustedProxy = "127.0.0.1";
    config.authFreeAttempts = 5;
    config.authGlobalPerMinute = 8;
    Instance& a = start();
    Instance& b = start();
    auto attempt = [](Instance& in, const std::string& address, const std::string& password) {
        return post(in, "/qlmr/auth", authBody(password), {{"X-Forwarded-For", address}});
    };

    // Five free failures from one address, three on one instance and two on the other.
    for (Instance* in : {&a, &b, &a, &b, &a}) ASSERT_EQ(attempt(*in, "198.51.100.7", "wrong").status, 401);
    // Each instance has seen fewer than five, yet both lock the address out, even with the
    // right password.
    for (Instance* in : {&a, &b}) {
        const Reply r = attempt(*in, "198.51.100.7", kPassword);
        EXPECT_EQ(r.status, 429) << in->port << " " << r.body;
    }
    // Three more failures from other addresses, all through b, reach the global cap of 8:
    // a, which has seen only three failures, now refuses everyone.
    for (const char* address : {"203.0.113.1", "203.0.113.2", "203.0.113.3"})
        ASSERT_EQ(attempt(b, address, "wrong").status, 401);
    EXPECT_EQ(attempt(a, "192.0.2.50", kPassword).status, 429);
}

TEST_F(Cluster, ADatabaseRestartFailsWritesCleanlyAndLosesNothingAcknowledged) {
    if (std::getenv("QLMR_TEST_DATABASE_URL")) GTEST_SKIP() << "restarts only the PostgreSQL the tests started";
    Instance& a = start();
    Instance& b = start();
    const std::string token = login(a);
    std::vector<std::string> acknowledged;
    for (Instance* in : {&a, &b}) {
        const std::string name = "Before " + std::to_string(in->port);
        ASSERT_EQ(mark(*in, token, name).status, 200);
        acknowledged.push_back(name);
    }
    // Both instances list both marks before the database goes: "before" is what each of them
    // must go on serving.
    for (Instance* in : {&a, &b})
        for (const std::string& name : acknowledged) ASSERT_LT(untilListed(*in, name, true), 1s);
    const Reply before = get(a);

    const std::string script = std::string("bash ") + QLMR_PG_SCRIPT + " ";
    ASSERT_EQ(std::system((script + "down " + QLMR_PG_FIXTURE_DIR).c_str()), 0);
    bool restarted = false;
    struct Restart {
        const std::string& script;
        bool& done;
        ~Restart() {
            if (!done) std::system((script + "up " + QLMR_PG_FIXTURE_DIR).c_str());
        }
    } restartAnyway{script, restarted};

    // Writes and logins fail with the usual JSON refusal; the lists stay in service.
    for (Instance* in : {&a, &b}) {
        for (const Reply& r : {mark(*in, token, "During " + std::to_string(in->port)),
                               post(*in, "/qlmr/auth", authBody(kPassword))}) {
            EXPECT_EQ(r.status, 503) << r.body;
            writeReply w;
            EXPECT_EQ(decodeWriteReply(r.body, w), std::nullopt) << r.body;
            EXPECT_FALSE(w.OK);
            EXPECT_FALSE(w.Error.empty());
        }
        const Reply listed = get(*in);
        EXPECT_EQ(listed.status, 200);
        EXPECT_EQ(listed.body, before.body);
    }

    ASSERT_EQ(std::system((script + "up " + QLMR_PG_FIXTURE_DIR).c_str()), 0);
    restarted = true;
    // Each instance takes writes again once it has reconnected (within its back-off); until
    // then a write is refused, never half done.
    for (Instance* in : {&a, &b}) {
        const auto start = Clock::now();
        int n = 0;
        Reply r;
        while (Clock::now() - start < 10s) {
            const std::string name = "After " + std::to_string(in->port) + " " + std::to_string(n++);
            r = mark(*in, token, name);
            if (r.status == 200) {
                acknowledged.push_back(name);
                break;
            }
            ASSERT_EQ(r.status, 503) << r.body;
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(r.status, 200) << "instance " << in->port << " did not take writes again: " << r.body;
    }
    for (Instance* in : {&a, &b})
        for (const std::string& name : acknowledged) EXPECT_LT(untilListed(*in, name, true), 2s) << name;
    std::string error;
    auto fresh = openPostgresStore(url, error);
    ASSERT_NE(fresh, nullptr) << error;
    EXPECT_EQ(fresh->listMarks().value().size(), acknowledged.size());
}
