// The marks server's request handling without sockets: a temporary SQLite store, a fixed
// clock passed with each request, and the client's own wire code to build and read bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "marks/identity.h"
#include "marks/wire.h"
#include "server/password.h"
#include "server/service.h"
#include "server/snapshot_refresher.h"
#include "server/sqlite_store.h"
#include "server_support.h"

using nlohmann::json;

namespace {
// The fixed clock passed as now with each request; timestamp windows, token lifetimes and
// lock-outs are all measured from it.
constexpr std::int64_t kNow = 1'700'000'000;
// The wrong passwords tried later differ from this one only by a trailing space or a capital
// letter.
constexpr const char* kPassword = "正确 horse battery";

// Forwards to a real store; fails every call while failing is set, and counts the calls.
class FlakyStore final : public MarkStore {
public:
    // FlakyStore holds only a reference, so the wrapped store must outlive it; start() resets the
    // service and this wrapper before it replaces the SQLite store.
    explicit FlakyStore(MarkStore& inner) : inner_(inner) {}
    // Both counters are atomic, so the test thread can set failing and read calls while another
    // thread, such as the snapshot refresher, goes through the store.
    std::atomic<bool> failing{false};
    std::atomic<int> calls{0};

    // While failing, every method that returns an optional gives nullopt, and the plain bool
    // methods return false without reaching the inner store.
    std::optional<bool> addMark(const StoredMark& m) override { return pass() ? inner_.addMark(m) : std::nullopt; }
    std::optional<bool> removeMark(std::string_view i) override { return pass() ? inner_.removeMark(i) : std::nullopt; }
    std::optional<std::vector<StoredMark>> listMarks() override {
        return pass() ? inner_.listMarks() : std::nullopt;
    }
    std::optional<std::int64_t> marksVersion() override { return pass() ? inner_.marksVersion() : std::nullopt; }
    bool addToken(std::string_view d, std::int64_t e) override { return pass() && inner_.addToken(d, e); }
    std::optional<bool> tokenValid(std::string_view d, std::int64_t n) override {
        return pass() ? inner_.tokenValid(d, n) : std::nullopt;
    }
    std::optional<bool> insertReplayOnce(std::string_view k, std::int64_t e, std::int64_t n) override {
        return pass() ? inner_.insertReplayOnce(k, e, n) : std::nullopt;
    }
    std::optional<AuthFailures> authFailures(std::string_view a) override {
        return pass() ? inner_.authFailures(a) : std::nullopt;
    }
    std::optional<AuthFailures> recordAuthFailure(std::string_view a, std::int64_t n) override {
        return pass() ? inner_.recordAuthFailure(a, n) : std::nullopt;
    }
    bool clearAuthFailures(std::string_view a) override { return pass() && inner_.clearAuthFailures(a); }
    std::optional<std::int64_t> failuresSince(std::int64_t s) override {
        return pass() ? inner_.failuresSince(s) : std::nullopt;
    }
    bool purge(std::int64_t n, std::int64_t f) override { return pass() && inner_.purge(n, f); }

private:
    // The call is counted before the failing check, so calls also includes the calls that were
    // refused.
    bool pass() {
        ++calls;
        return !failing;
    }
    MarkStore& inner_;
};

// A cheap hash: the server reads the cost from the encoded string, so tests stay fast.
const std::string& testHash() {
    // Being static, the hash is computed once per program and shared by every Protocol test.
    static const std::string hash = hashPassword(kPassword, ArgonCost{1, 256, 1}).value();
    return hash;
}

// The inputs of one signed write: suffix is the path after /qlmr and is used for both the URL and
// the signature; ts defaults to the fixed clock.
struct Signed {
    std::string suffix;
    std::string body;
    std::string token;
    std::int64_t ts = kNow;
};

class Protocol : public testing::Test {
protected:
    void SetUp() override { start(ServerConfig{}); }

    // These settings give the numbers the tests check: one-hour tokens, three free login failures,
    // lock-outs capped at 900 s, and ten failures a minute from all addresses.
    void start(ServerConfig config) {
        config.passwordHash = testHash();
        config.tokenTtl = 3600;
        config.authFreeAttempts = 3;
        config.authMaxLockout = 900;
        config.authGlobalPerMinute = 10;
        std::string error;
        // The service refers to the wrapper and the wrapper to the SQLite store, so they are
        // released in that order before the store is replaced.
        service.reset();
        flaky.reset();
        sqlite = openSqliteStore(dir.file("marks.db"), error);
        ASSERT_NE(sqlite, nullptr) << error;
        flaky = std::make_unique<FlakyStore>(*sqlite);
        service = std::make_unique<MarksService>(config, *flaky);
        // The snapshot has to be built before any request, because GET answers from it.
        ASSERT_TRUE(rebuildSnapshot(*service));
    }

    // Every request goes through handleRequest with an explicit now and peer; the default peer is
    // the one login uses.
    ApiReply call(std::string method, std::string path, HeaderList headers = {}, std::string body = {},
                  std::int64_t now = kNow, std::string peer = "192.0.2.1") {
        return handleRequest(*service, {std::move(method), std::move(path), std::move(headers), std::move(body),
                                        std::move(peer), now});
    }

    ApiReply login(std::string_view password, std::int64_t now = kNow, std::string peer = "192.0.2.1") {
        return call("POST", "/qlmr/auth", {{"Content-Type", "application/json"}}, authBody(password), now, peer);
    }
    // Tokens are fetched from their own address, so these successful logins never touch the
    // per-address failure records the back-off tests build up.
    std::string token(std::int64_t now = kNow) {
        const ApiReply r = login(kPassword, now, "198.51.100.7");
        authReply a;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(decodeAuthReply(*r.body, a), std::nullopt);
        return a.Token;
    }

    // The body is not part of the signature: only the token, the timestamp text and the suffix are
    // signed, which is why the same headers can carry different bodies.
    HeaderList signedHeaders(const Signed& s) {
        const std::string ts = std::to_string(s.ts);
        return {{"Content-Type", "application/json"},
                {"X-Admin-Token", s.token},
                {"X-Timestamp", ts},
                {"X-Signature", requestSignature(s.token, ts, s.suffix)}};
    }
    // The now the server sees can differ from s.ts, which is how the window and expiry tests move
    // the clock.
    ApiReply write(const Signed& s, std::int64_t now = kNow) {
        return call("POST", "/qlmr" + s.suffix, signedHeaders(s), s.body, now);
    }
    ApiReply mark(const std::string& tok, std::string_view name, std::string_view publisher = "") {
        return write({"/mark", markBody(name, publisher), tok});
    }

    // Along with the list, the reply's 200 status and ok flag are checked.
    std::vector<cloudMark> marks() {
        const ApiReply r = call("GET", "/qlmr/marks");
        EXPECT_EQ(r.status, 200);
        marksReply m;
        EXPECT_EQ(decodeMarksReply(*r.body, m), std::nullopt);
        EXPECT_TRUE(m.OK);
        return m.Marks;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const cloudMark& m : marks()) out.push_back(m.Name);
        return out;
    }

    TempDir dir;
    std::unique_ptr<MarkStore> sqlite;
    std::unique_ptr<FlakyStore> flaky;
    std::unique_ptr<MarksService> service;
};

// Returns the value of the first header whose name matches exactly, case included, or an empty
// string if none does.
std::string headerOf(const ApiReply& r, std::string_view name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return {};
}

// A refusal: the status, ok false and an error text, in JSON.
void expectRefused(const ApiReply& r, int status, const std::string& context = {}) {
    EXPECT_EQ(r.status, status) << context;
    // ASSERT in a void helper returns from the helper only, so a missing body stops the decoding
    // below but not the calling test.
    ASSERT_NE(r.body, nullptr) << context;
    writeReply w;
    EXPECT_EQ(decodeWriteReply(*r.body, w), std::nullopt) << context << ": " << *r.body;
    EXPECT_FALSE(w.OK) << context;
    EXPECT_FALSE(w.Error.empty()) << context;
}

void expectOk(const ApiReply& r, const std::string& context = {}) {
    EXPECT_EQ(r.status, 200) << context;
    ASSERT_NE(r.body, nullptr) << context;
    // A successful write is exactly this body, with no other fields.
    EXPECT_EQ(*r.body, "{\"ok\":true}") << context;
}
}  // namespace

// Accepted means the timestamp is at most 300 s from the server's now in either direction: -300
// and 300 pass, while -301 and 301 get 401.
TEST_F(Protocol, TimestampsWithinThreeHundredSecondsEitherWayAreAccepted) {
    const std::string tok = token();
    const struct {
        std::int64_t offset;
        int status;
    } cases[] = {{-301, 401}, {-300, 200}, {-1, 200}, {0, 200}, {1, 200}, {300, 200}, {301, 401}, {100000, 401}};
    int accepted = 0;
    for (const auto& c : cases) {
        const std::string name = "Window " + std::to_string(c.offset);
        const ApiReply r = write({"/mark", markBody(name, ""), tok, kNow + c.offset});
        if (c.status == 200) {
            expectOk(r, name);
            ++accepted;
        } else {
            expectRefused(r, c.status, name);
        }
    }
    // Equal counts show that no refused write reached the store.
    EXPECT_EQ(marks().size(), static_cast<std::size_t>(accepted));
}

TEST_F(Protocol, MalformedOrMismatchedCredentialsAreRefusedAndChangeNothing) {
    const std::string tok = token();
    // Two tokens are valid at once, so a signature keyed by the other one is a valid token's
    // signature for the wrong request.
    const std::string other = token();
    const std::string ts = std::to_string(kNow);
    const std::string good = requestSignature(tok, ts, "/mark");
    std::string upper = good;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string upperToken = tok;
    for (char& c : upperToken) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Sixty-four hex characters, the shape of a real token, but never issued.
    const std::string unknownToken(64, 'a');

    // Each case replaces (or, with an empty value, drops) headers of a correctly signed mark.
    const struct {
        const char* what;
        HeaderList change;
    } cases[] = {
        {"signature in upper case", {{"X-Signature", upper}}},
        {"signature one character short", {{"X-Signature", good.substr(0, 63)}}},
        {"signature one character long", {{"X-Signature", good + "0"}}},
        {"signature with a non-hex character", {{"X-Signature", "g" + good.substr(1)}}},
        {"signature with one bit changed", {{"X-Signature", (good[0] == '0' ? "1" : "0") + good.substr(1)}}},
        {"no signature", {{"X-Signature", ""}}},
        {"signature for /unmark", {{"X-Signature", requestSignature(tok, ts, "/unmark")}}},
        {"signature for another second", {{"X-Signature", requestSignature(tok, std::to_string(kNow + 1), "/mark")}}},
        {"signature keyed by another token", {{"X-Signature", requestSignature(other, ts, "/mark")}}},
        {"no timestamp", {{"X-Timestamp", ""}}},
        {"timestamp with a plus sign", {{"X-Timestamp", "+" + ts}, {"X-Signature", requestSignature(tok, "+" + ts, "/mark")}}},
        {"negative timestamp", {{"X-Timestamp", "-5"}, {"X-Signature", requestSignature(tok, "-5", "/mark")}}},
        {"timestamp with a fraction", {{"X-Timestamp", ts + ".0"}, {"X-Signature", requestSignature(tok, ts + ".0", "/mark")}}},
        {"timestamp with a space", {{"X-Timestamp", " " + ts}, {"X-Signature", requestSignature(tok, " " + ts, "/mark")}}},
        {"timestamp of 30 digits", {{"X-Timestamp", std::string(30, '9')}}},
        {"no token", {{"X-Admin-Token", ""}}},
        {"token in upper case", {{"X-Admin-Token", upperToken}, {"X-Signature", requestSignature(upperToken, ts, "/mark")}}},
        {"unknown token", {{"X-Admin-Token", unknownToken}, {"X-Signature", requestSignature(unknownToken, ts, "/mark")}}},
        {"short token", {{"X-Admin-Token", tok.substr(0, 32)}, {"X-Signature", requestSignature(tok.substr(0, 32), ts, "/mark")}}},
    };
    // For each header of a correctly signed request: a header named in the case is replaced by the
    // case's value, or dropped if that value is empty, and every other header is kept.
    for (const auto& c : cases) {
        HeaderList headers;
        // The headers are signed with an empty body while the request carries a different one,
        // which works because the body is not signed.
        for (const auto& [k, v] : signedHeaders({"/mark", "", tok})) {
            bool replaced = false;
            for (const auto& [ck, cv] : c.change)
                if (ck == k) {
                    if (!cv.empty()) headers.emplace_back(k, cv);
                    replaced = true;
                }
            if (!replaced) headers.emplace_back(k, v);
        }
        // Each body carries the case's name, so a case wrongly accepted would add a mark and fail
        // the empty-list check below.
        expectRefused(call("POST", "/qlmr/mark", headers, markBody(c.what, "")), 401, c.what);
    }
    // A repeated header is refused even when one of the copies is right.
    HeaderList twice;
    for (const auto& [k, v] : signedHeaders({"/mark", "", tok})) {
        // The lower-case copy goes first and carries the upper-cased, wrong signature; the correct
        // X-Signature follows it.
        if (k == "X-Signature") twice.emplace_back("x-signature", upper);
        twice.emplace_back(k, v);
    }
    expectRefused(call("POST", "/qlmr/mark", twice, markBody("twice", "")), 401, "two signatures");
    // None of the refused requests changed the list.
    EXPECT_TRUE(marks().empty());
    // The unchanged request goes through, so the refusals above came from the changes.
    expectOk(call("POST", "/qlmr/mark", signedHeaders({"/mark", "", tok}), markBody("control", "")));
}

// The signature covers the path, so the /mark headers fail on /unmark with 401 rather than 409,
// and the mark stays.
TEST_F(Protocol, AMarkSignatureReplayedOnUnmarkIsRefused) {
    const std::string tok = token();
    const std::string body = markBody("小狐翻译", "小狐科技");
    const HeaderList headers = signedHeaders({"/mark", body, tok});
    expectOk(call("POST", "/qlmr/mark", headers, body));
    expectRefused(call("POST", "/qlmr/unmark", headers, body), 401);
    EXPECT_EQ(names(), std::vector<std::string>{"小狐翻译"});
}

// The same signed headers carry two bodies: the replay check covers the headers and the body
// together, so only the repeat of the first body is a replay.
TEST_F(Protocol, ASignatureCarriesEachBodyOnce) {
    const std::string tok = token();
    const HeaderList headers = signedHeaders({"/mark", "", tok});
    const std::string first = markBody("PrintJet 打印助手", "");
    const std::string second = markBody("Driftwood VPN", "Driftwood Networks");
    expectOk(call("POST", "/qlmr/mark", headers, first));
    // The replay cache still remembers the first pair up to 299 s later, when its timestamp is
    // still in the window.
    expectRefused(call("POST", "/qlmr/mark", headers, first, kNow + 10), 409, "same body");
    expectRefused(call("POST", "/qlmr/mark", headers, first, kNow + 299), 409, "same body at the window's end");
    // The second body is accepted at kNow+5, after the first body's repeats were refused.
    expectOk(call("POST", "/qlmr/mark", headers, second, kNow + 5), "another body");
    EXPECT_EQ(names(), (std::vector<std::string>{"PrintJet 打印助手", "Driftwood VPN"}));
    // The same pair cannot come back after the replay cache forgets it: by then its
    // timestamp is out of the window.
    expectRefused(call("POST", "/qlmr/mark", headers, first, kNow + 601), 401, "after the window");
}

// The token is issued at kNow with a 3600 s lifetime: it is valid through kNow+3599 and invalid
// from kNow+3600. Each write's timestamp equals its now, so only the token's age varies.
TEST_F(Protocol, TokensExpireAfterTheirLifetime) {
    const std::string tok = token();
    auto at = [&](std::int64_t now, const char* name) { return write({"/mark", markBody(name, ""), tok, now}, now); };
    expectOk(at(kNow + 3599, "last second"));
    expectRefused(at(kNow + 3600, "expired"), 401);
    expectRefused(at(kNow + 7200, "long expired"), 401);
}

TEST_F(Protocol, AuthGivesARandomTokenAndStoresOnlyItsDigest) {
    const ApiReply r = login(kPassword);
    ASSERT_EQ(r.status, 200);
    authReply a;
    ASSERT_EQ(decodeAuthReply(*r.body, a), std::nullopt);
    EXPECT_TRUE(a.OK);
    ASSERT_EQ(a.Token.size(), 64u);
    // The token is 64 lower-case hex characters.
    EXPECT_EQ(a.Token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(token(), a.Token);
    // The store holds only the digest: looking up the digest finds a valid token, and looking up
    // the raw token finds nothing.
    EXPECT_EQ(sqlite->tokenValid(tokenDigest(a.Token).value(), kNow), true);
    EXPECT_EQ(sqlite->tokenValid(a.Token, kNow), false);

    const struct {
        const char* password;
        // Each wrong password comes from its own address, so no address reaches the three free
        // failures and only 401 is expected.
        const char* peer;  // one each, below the back-off
    } wrong[] = {{"wrong", "203.0.113.1"}, {"", "203.0.113.2"}, {"正确 horse battery ", "203.0.113.3"},
                 {"正确 Horse battery", "203.0.113.4"}};
    for (const auto& w : wrong) expectRefused(login(w.password, kNow, w.peer), 401, w.password);
}

TEST_F(Protocol, AuthWithoutAConfiguredHashRefusesEveryPassword) {
    ServerConfig c;
    service.reset();
    // With passwordHash left empty, no password can match, the empty one included.
    service = std::make_unique<MarksService>(c, *flaky);  // passwordHash empty
    expectRefused(login(kPassword), 401);
    expectRefused(login(""), 401);
}

// The per-address lock-out is 2 s after the third failure, then 4 s and 8 s. Attempts while locked
// get 429 and are not counted: the failures are three at kNow and one each at +2, +6 and +14, the
// six the comment below counts.
TEST_F(Protocol, FailedLoginsBackOffPerAddressUpToAGlobalCap) {
    const std::string a = "203.0.113.1", b = "203.0.113.2";
    for (int i = 0; i < 3; ++i) expectRefused(login("guess", kNow, a), 401, "free attempt");
    // Locked out for 2 s after the third failure, even with the right password.
    ApiReply locked = login(kPassword, kNow + 1, a);
    expectRefused(locked, 429, "locked");
    // The 2 s lock started at kNow and it is now kNow+1, so 1 s remains.
    EXPECT_EQ(headerOf(locked, "Retry-After"), "1");
    // Another address is not affected.
    EXPECT_EQ(login(kPassword, kNow + 1, b).status, 200);
    // After the lock-out the next failure doubles it.
    expectRefused(login("guess", kNow + 2, a), 401, "after 2 s");
    // The failure at kNow+2 set a 4 s lock that lasts until kNow+6.
    expectRefused(login("guess", kNow + 5, a), 429, "within 4 s");
    expectRefused(login("guess", kNow + 6, a), 401, "after 4 s");
    // A success clears the address's record.
    expectRefused(login(kPassword, kNow + 9, a), 429);
    EXPECT_EQ(login(kPassword, kNow + 14, a).status, 200);
    // After the success clears the record, this failure is free again and gets 401, not 429.
    expectRefused(login("guess", kNow + 14, a), 401, "free again");

    // Ten failures a minute from anywhere (six so far) stop every address, right password or not.
    for (int i = 0; i < 4; ++i) expectRefused(login("guess", kNow + 20, "198.18.0." + std::to_string(i)), 401);
    ApiReply capped = login(kPassword, kNow + 20, "198.18.1.1");
    // Four more failures bring the total to ten, so a new address with the right password is
    // refused for 60 s.
    expectRefused(capped, 429, "global cap");
    EXPECT_EQ(headerOf(capped, "Retry-After"), "60");
    // At kNow+80, 60 s after the last failures, the right password works again.
    EXPECT_EQ(login(kPassword, kNow + 80, "198.18.1.1").status, 200);
}

TEST(Lockout, GrowsByDoublingUpToTheCap) {
    const struct {
        std::int64_t count;
        std::int64_t seconds;
    } cases[] = {{0, 0}, {2, 0}, {3, 2}, {4, 4}, {5, 8}, {11, 512}, {12, 900}, {60, 900}, {1000000, 900}};
    for (const auto& c : cases) EXPECT_EQ(lockoutSeconds(c.count, 3, 900), c.seconds) << c.count;
}

// The body limit is 4096 bytes and is checked first: oversized bodies get 413 on unsigned and
// signed writes and on auth alike, never 401.
TEST_F(Protocol, OversizedBodiesAreRefusedBeforeAnythingElse) {
    const std::string tok = token();
    const std::string big = markBody(std::string(4100, 'x'), "");
    expectRefused(write({"/mark", big, tok}), 413, "mark");
    expectRefused(write({"/unmark", big, tok}), 413, "unmark");
    expectRefused(call("POST", "/qlmr/mark", {}, big), 413, "unsigned mark");
    expectRefused(call("POST", "/qlmr/auth", {}, authBody(std::string(4100, 'p'))), 413, "auth");
    // 4096 bytes are still read: a name that long is refused as a name, not as a body.
    std::string name(4096 - markBody("", "").size(), 'n');
    expectRefused(write({"/mark", markBody(name, ""), tok}), 400, "4096-byte body");
    // None of the oversized or refused requests counted as a failed password attempt.
    EXPECT_EQ(sqlite->failuresSince(0), 0);  // an oversized auth is no password attempt
}

TEST_F(Protocol, MalformedBodiesAreRefused) {
    const std::string tok = token();
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"empty", ""},
        {"not JSON", "name=x"},
        {"truncated", "{\"name\":\"x\",\"publisher\":\"\""},
        {"an array", "[\"x\",\"\"]"},
        {"a number for the name", "{\"name\":1,\"publisher\":\"\"}"},
        {"null publisher", "{\"name\":\"x\",\"publisher\":null}"},
        {"no publisher", "{\"name\":\"x\"}"},
        {"blank name", markBody(" \t\u3000", "P")},
        {"name over 512 bytes", markBody(std::string(513, 'n'), "")},
        {"publisher over 512 bytes", markBody("x", std::string(513, 'p'))},
        {"invalid UTF-8", "{\"name\":\"\xff\xfe\",\"publisher\":\"\"}"},
    };
    for (const auto& c : cases) expectRefused(write({"/mark", c.body, tok}), 400, c.what);
    EXPECT_TRUE(marks().empty());
    // The limits are inclusive: 512 bytes each for name and publisher is accepted.
    expectOk(write({"/mark", markBody(std::string(512, 'n'), std::string(512, 'p')), tok}), "512 bytes each");

    // Auth bodies that are empty, lack a password, have the wrong key, a number for the password,
    // or are not an object get 400 without checking a password.
    for (const char* body : {"", "{}", "{\"password\":5}", "{\"pass\":\"x\"}", "\"x\""})
        expectRefused(call("POST", "/qlmr/auth", {}, body), 400, body);
    EXPECT_EQ(sqlite->failuresSince(0), 0);  // a malformed body is no password attempt
}

TEST_F(Protocol, GetServesTheSnapshotWithAStrongETag) {
    const ApiReply r = call("GET", "/qlmr/marks");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(*r.body, "{\"ok\":true,\"marks\":[]}");
    const std::string etag = headerOf(r, "ETag");
    // A strong ETag is 32 characters inside double quotes; the lack of a W/ prefix is checked
    // below.
    ASSERT_EQ(etag.size(), 34u);
    EXPECT_EQ(etag.front(), '"');
    EXPECT_EQ(headerOf(r, "Cache-Control"), "no-cache");
    EXPECT_EQ(headerOf(r, "Content-Type"), "application/json; charset=utf-8");

    const struct {
        std::string ifNoneMatch;
        int status;
    } cases[] = {{etag, 304}, {"W/" + etag, 304}, {"\"other\", " + etag, 304}, {"*", 304},
                 {"\"other\"", 200}, {etag.substr(1, 32), 200}, {"", 200}};
    for (const auto& c : cases) {
        const ApiReply g = call("GET", "/qlmr/marks", {{"If-None-Match", c.ifNoneMatch}});
        EXPECT_EQ(g.status, c.status) << c.ifNoneMatch;
        // Each reply carries the ETag, the 304 ones included, and those have no body.
        EXPECT_EQ(headerOf(g, "ETag"), etag);
        if (c.status == 304) {
            EXPECT_EQ(g.body, nullptr) << c.ifNoneMatch;
        }
    }
    // The list is answered without a single store call, even while the store is down.
    flaky->calls = 0;
    flaky->failing = true;
    EXPECT_EQ(call("GET", "/qlmr/marks").status, 200);
    // GET is answered from the in-memory snapshot, so even with a failing store it never calls the
    // store.
    EXPECT_EQ(flaky->calls, 0);
}

TEST_F(Protocol, WritesChangeTheListAndItsETag) {
    const std::string tok = token();
    const std::string before = headerOf(call("GET", "/qlmr/marks"), "ETag");
    expectOk(mark(tok, "小狐翻译", "小狐科技"));
    const std::string afterMark = headerOf(call("GET", "/qlmr/marks"), "ETag");
    EXPECT_NE(afterMark, before);
    // The old ETag no longer matches, so a client that cached it gets the new list.
    EXPECT_EQ(call("GET", "/qlmr/marks", {{"If-None-Match", before}}).status, 200);

    auto list = marks();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Ident, identOf("小狐翻译", "小狐科技"));
    EXPECT_EQ(list[0].Name, "小狐翻译");
    EXPECT_EQ(list[0].Publisher, "小狐科技");
    // The mark's time is the server's now at the write, kNow here.
    EXPECT_EQ(list[0].At, kNow);

    // Marking the same program again (another spelling of the same identity) keeps the
    // first record, so the list and its ETag stay.
    expectOk(write({"/mark", markBody("  小狐翻译 ", "小狐科技"), tok, kNow + 1}, kNow + 1));
    EXPECT_EQ(headerOf(call("GET", "/qlmr/marks"), "ETag"), afterMark);
    EXPECT_EQ(marks()[0].Name, "小狐翻译");

    expectOk(write({"/mark", markBody("PrintJet 打印助手", ""), tok, kNow + 2}, kNow + 2));
    EXPECT_EQ(names(), (std::vector<std::string>{"小狐翻译", "PrintJet 打印助手"}));
    // Unmark finds the mark by identity: case and surrounding spaces do not matter.
    expectOk(write({"/unmark", markBody("PRINTJET 打印助手 ", ""), tok}));
    EXPECT_EQ(names(), std::vector<std::string>{"小狐翻译"});
    // Unmarking what is not marked is no error.
    expectOk(write({"/unmark", markBody("Never marked", ""), tok}));
    expectOk(write({"/unmark", markBody("小狐翻译", "小狐科技"), tok}));
    EXPECT_TRUE(marks().empty());
    // The list is empty again, so the ETag returns to the empty list's value, because the ETag
    // depends only on the content.
    EXPECT_EQ(headerOf(call("GET", "/qlmr/marks"), "ETag"), before);
}

// With the store failing, writes and logins get 503, GET still serves the last snapshot, and after
// recovery only the first mark is there, so neither failed write happened.
TEST_F(Protocol, AStoreFailureIsReportedAndLeavesTheListAsItWas) {
    const std::string tok = token();
    expectOk(mark(tok, "Driftwood VPN", "Driftwood Networks"));
    const ApiReply before = call("GET", "/qlmr/marks");
    flaky->failing = true;
    expectRefused(mark(tok, "小狐翻译", "小狐科技"), 503, "mark");
    expectRefused(write({"/unmark", markBody("Driftwood VPN", "Driftwood Networks"), tok}), 503, "unmark");
    expectRefused(login(kPassword), 503, "auth");
    const ApiReply during = call("GET", "/qlmr/marks");
    EXPECT_EQ(*during.body, *before.body);
    flaky->failing = false;
    EXPECT_EQ(names(), std::vector<std::string>{"Driftwood VPN"});
}

TEST_F(Protocol, OtherPathsAndMethodsAreRefused) {
    const struct {
        const char* method;
        const char* path;
        int status;
    } cases[] = {{"POST", "/qlmr/marks", 405}, {"DELETE", "/qlmr/marks", 405}, {"GET", "/qlmr/mark", 405},
                 {"GET", "/qlmr/unmark", 405}, {"PUT", "/qlmr/auth", 405}, {"GET", "/qlmr/auth", 405},
                 {"GET", "/", 404}, {"GET", "/qlmr", 404}, {"POST", "/qlmr/markx", 404},
                 {"POST", "/qlmr/marks/", 404}, {"GET", "/QLMR/marks", 404}, {"POST", "/mark", 404}};
    // A known path with the wrong method gets 405; an unknown path gets 404, including differences
    // in case or a trailing slash.
    for (const auto& c : cases) expectRefused(call(c.method, c.path), c.status, std::string(c.method) + " " + c.path);
    // HEAD on the list is answered like GET.
    EXPECT_EQ(call("HEAD", "/qlmr/marks").status, 200);
}

// X-Forwarded-For counts only when the peer is the configured trusted proxy, and then its last
// entry is taken, since earlier entries are the client's own claim. An absent or blank header
// falls back to the peer, and without a trusted proxy the peer is always used.
TEST(ClientAddress, ForwardedForCountsOnlyFromTheTrustedProxy) {
    ServerConfig proxied;
    proxied.trustedProxy = "127.0.0.1";
    const struct {
        const ServerConfig* config;
        const char* peer;
        const char* forwarded;
        const char* want;
    } cases[] = {
        {&proxied, "127.0.0.1", "198.51.100.4", "198.51.100.4"},
        {&proxied, "127.0.0.1", "6.6.6.6, 198.51.100.4", "198.51.100.4"},  // the first entry is the client's claim
        {&proxied, "127.0.0.1", nullptr, "127.0.0.1"},
        {&proxied, "127.0.0.1", " ", "127.0.0.1"},
        {&proxied, "10.0.0.5", "198.51.100.4", "10.0.0.5"},
    };
    const ServerConfig direct;
    for (const auto& c : cases) {
        // The fields are method, path, headers, body, peer and now.
        ApiRequest r{"POST", "/qlmr/auth", {}, {}, c.peer, kNow};
        if (c.forwarded) r.headers.emplace_back("X-Forwarded-For", c.forwarded);
        EXPECT_EQ(clientAddress(*c.config, r), c.want) << c.peer << " " << (c.forwarded ? c.forwarded : "-");
        EXPECT_EQ(clientAddress(direct, r), c.peer);
    }
}

TEST(Snapshot, WritesTheListInTheWireFormat) {
    // Tab and double quote are escaped, UTF-8 is written as is, and a negative time is allowed.
    const auto snap = buildSnapshot({{"0123", "Tab\tand \"quote\"", "小狐科技", 5}, {"4567", "B", "", -1}});
    EXPECT_EQ(snap->json,
              "{\"ok\":true,\"marks\":[{\"ident\":\"0123\",\"name\":\"Tab\\tand \\\"quote\\\"\",\"publisher\":"
              "\"小狐科技\",\"at\":5},{\"ident\":\"4567\",\"name\":\"B\",\"publisher\":\"\",\"at\":-1}]}");
    // The ETag depends only on the list: the same marks give the same ETag, and an empty list
    // gives a different one.
    EXPECT_NE(buildSnapshot({})->etag, snap->etag);
    EXPECT_EQ(buildSnapshot({{"0123", "Tab\tand \"quote\"", "小狐科技", 5}, {"4567", "B", "", -1}})->etag, snap->etag);
}

// Seeding adds marks only to an empty store. The bad seeds are refused even after the store is
// filled, so validation happens either way, which means the entry with no publisher passes it.
TEST_F(Protocol, SeedingFillsOnlyAnEmptyStore) {
    int added = 0;
    const std::string seed = R"([{"name":"PrintJet 打印助手","publisher":""},{"name":"小狐翻译","publisher":"小狐科技"}])";
    ASSERT_EQ(seedMarks(*service, seed, kNow, added), std::nullopt);
    EXPECT_EQ(added, 2);
    auto seeded = names();
    // The test sorts the names because the seeded order is not part of what it checks.
    std::sort(seeded.begin(), seeded.end());
    EXPECT_EQ(seeded, (std::vector<std::string>{"PrintJet 打印助手", "小狐翻译"}));
    ASSERT_EQ(seedMarks(*service, R"([{"name":"Other"}])", kNow, added), std::nullopt);
    EXPECT_EQ(added, 0);
    for (const char* bad : {"{}", "[{\"publisher\":\"x\"}]", "[{\"name\":\"  \"}]", "[{\"name\":\"a\",\"publisher\":3}]"})
        EXPECT_NE(seedMarks(*service, bad, kNow, added), std::nullopt) << bad;
    EXPECT_EQ(marks().size(), 2u);
}

// The snapshot follows changes made behind the service's back (another instance, another
// process on the same file) once refreshed, and only then; a refresh that cannot reach the
// store keeps the list in service.
TEST_F(Protocol, ARefreshPicksUpAnotherConnectionsWriteAndKeepsTheListWhenTheStoreFails) {
    std::string error;
    // A second connection to the same file writes behind the service; the snapshot pointer stays
    // the same until a refresh.
    auto other = openSqliteStore(dir.file("marks.db"), error);
    ASSERT_NE(other, nullptr) << error;
    const auto first = service->snapshot.load();
    ASSERT_EQ(other->addMark({identOf("Elsewhere", ""), "Elsewhere", "", kNow}), true);
    EXPECT_EQ(service->snapshot.load(), first);

    // The first refresh sees a new version and lists the marks, so it makes more than one store
    // call; the second finds the same version, so it makes exactly one call and keeps the same
    // snapshot object.
    const int callsBefore = flaky->calls;
    ASSERT_TRUE(refreshSnapshot(*service));
    const auto second = service->snapshot.load();
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_NE(second->etag, first->etag);
    // Nothing changed since: one cheap version read, no listing, the same snapshot.
    const int callsAfter = flaky->calls;
    ASSERT_TRUE(refreshSnapshot(*service));
    EXPECT_EQ(flaky->calls, callsAfter + 1);
    EXPECT_GT(callsAfter, callsBefore + 1);
    EXPECT_EQ(service->snapshot.load(), second);

    ASSERT_EQ(other->removeMark(identOf("Elsewhere", "")), true);
    // The removal is pending, but the failing store makes the refresh return false, and GET keeps
    // serving the snapshot that still has the mark.
    flaky->failing = true;
    EXPECT_FALSE(refreshSnapshot(*service));
    EXPECT_EQ(service->snapshot.load(), second);
    const ApiReply r = call("GET", "/qlmr/marks");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(*r.body, second->json);
}

// The same through the refresher thread, which has nothing but its periodic check here.
TEST_F(Protocol, TheRefresherBringsAnotherConnectionsWriteWithinASecond) {
    // The refresher is running before the write; the loop waits up to 3 s, but the test requires
    // the change to show within 1 s.
    SnapshotRefresher refresher(*service);
    std::string error;
    auto other = openSqliteStore(dir.file("marks.db"), error);
    ASSERT_NE(other, nullptr) << error;
    ASSERT_EQ(other->addMark({identOf("Elsewhere", ""), "Elsewhere", "", kNow}), true);
    const auto start = std::chrono::steady_clock::now();
    while (marks().empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(marks().size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}
