// The marks service client against a scripted server running beside Wine: every failure
// the callers can meet, the 4-second bound, and the exact bytes that go out.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/sha256.h"
#include "base/text.h"
#include "marks/admin_token.h"
#include "marks/http_win.h"
#include "marks/service_client.h"
#include "marks/settings.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {
std::string readUrlFile(const char* name) {
    std::ifstream f(std::string("Z:") + QLM_SCRIPTED_SERVER_DIR + "/" + name);
    std::string url;
    std::getline(f, url);
    return trim(url);
}
const std::string& server() {
    static const std::string url = readUrlFile("scripted_server.url");
    return url;
}

// A tag no other run has used: the server keeps its request log for its whole life.
std::string freshTag(const std::string& scenario) {
    static int n = 0;
    return scenario + "-" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(GetTickCount64()) + "x" +
           std::to_string(++n);
}
std::string useScenario(const std::string& scenario) {
    const std::string tag = freshTag(scenario);
    setServerBaseURLForTest(server() + "/" + tag);
    return tag;
}

// The requests the server saw under a tag.
json requestsSeen(const std::string& tag) {
    const HttpReply r = httpExchange({"GET", server() + "/log/" + tag, {}, {}});
    EXPECT_FALSE(r.transportError) << *r.transportError;
    return json::parse(r.body);
}

std::string hexOf(std::string_view s) {
    static constexpr char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// The values of one header, matched by exact name.
std::vector<std::string> headerValues(const json& request, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& h : request.at("headers"))
        if (h.at(0).get<std::string>() == name) out.push_back(h.at(1).get<std::string>());
    return out;
}
std::size_t headersNamedNoCase(const json& request, const std::string& name) {
    std::size_t n = 0;
    for (const auto& h : request.at("headers"))
        if (toLower(h.at(0).get<std::string>()) == toLower(name)) ++n;
    return n;
}

struct ServiceClient : ::testing::Test {
    void SetUp() override {
        ASSERT_FALSE(server().empty()) << "scripted server address not found";
        setAdminToken("tok-test");
    }
    void TearDown() override {
        setAdminToken("");
        setServerBaseURLForTest("");
    }
};

const char* kMarkJson = R"({"ok":true,"marks":[{"ident":"i1","name":"画图","publisher":"P","at":1700000000}]})";
}  // namespace

TEST_F(ServiceClient, FetchMarksEveryReply) {
    marksReply dummy;
    const auto notJson = decodeMarksReply("<html>not json</html>", dummy);
    struct Case {
        const char* scenario;
        std::optional<std::string> error;  // nullopt: success
        std::size_t marks;
    };
    const Case cases[] = {
        {"okmarks", std::nullopt, 1},
        {"okempty", std::nullopt, 0},
        {"s500json", std::nullopt, 1},  // the status is not looked at
        {"keycase", std::nullopt, 1},
        {"redirect-okmarks", std::nullopt, 1},
        {"okfalse", std::string(kFetchNotOk), 0},
        {"okfalseerr", std::string(kFetchNotOk), 0},
        {"notjson", notJson, 0},
    };
    for (const auto& c : cases) {
        std::string tag = useScenario(c.scenario);
        if (std::string_view(c.scenario) == "redirect-okmarks") {
            tag = freshTag("okmarks");
            setServerBaseURLForTest(server() + "/" + freshTag("redirect") + "/" + tag);
        }
        const FetchOutcome f = fetchMarks();
        EXPECT_EQ(f.error, c.error) << c.scenario;
        ASSERT_EQ(f.marks.size(), c.marks) << c.scenario;
        if (c.marks) {
            const bool keycase = std::string_view(c.scenario) == "keycase";
            EXPECT_EQ(f.marks[0].Ident, keycase ? "ic" : "i1") << c.scenario;
            EXPECT_EQ(f.marks[0].Name, keycase ? "nc" : "画图") << c.scenario;
            EXPECT_EQ(f.marks[0].At, keycase ? 3 : 1700000000) << c.scenario;
        }
        // Exactly one request reached the scenario, a GET of the marks path.
        const json seen = requestsSeen(tag);
        ASSERT_EQ(seen.size(), 1u) << c.scenario;
        EXPECT_EQ(seen[0].at("method"), "GET");
        EXPECT_EQ(seen[0].at("target"), "/" + tag + "/qlmr/marks");
    }
}

TEST_F(ServiceClient, FetchDecodingAndReadErrors) {
    useScenario("fraction");
    auto f = fetchMarks();
    ASSERT_TRUE(f.error);
    EXPECT_NE(*f.error, kFetchNotOk);
    EXPECT_TRUE(f.marks.empty());

    // The body stops short of its declared length: a read error, though what came decodes.
    useScenario("cut");
    f = fetchMarks();
    ASSERT_TRUE(f.error);
    EXPECT_NE(f.error->find("cut short"), std::string::npos) << *f.error;
    EXPECT_TRUE(f.marks.empty());
}

TEST_F(ServiceClient, CloudWriteEveryReply) {
    writeReply dummy;
    const std::string notJson = *decodeWriteReply("<html>not json</html>", dummy);
    struct Case {
        const char* scenario;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"okmarks", std::nullopt},
        {"keycase", std::nullopt},
        {"okfalse", std::string("")},  // an error, with the reply's empty text
        {"okfalseerr", std::string("签名无效")},
        {"s500json", std::string("服务器返回 500: ") + kMarkJson},
        {"notjson", notJson},
        // cut midway: ignored, what was read is decoded
        {"cut", std::nullopt},
        {"cut500", std::string("服务器返回 500: partial bo")},
    };
    for (const auto& c : cases) {
        for (const char* suffix : {"/mark", "/unmark"}) {
            const std::string tag = useScenario(c.scenario);
            EXPECT_EQ(cloudWrite(suffix, "名称", "发行者"), c.error) << c.scenario << suffix;
            const json seen = requestsSeen(tag);
            ASSERT_EQ(seen.size(), 1u) << c.scenario;
            EXPECT_EQ(seen[0].at("target"), "/" + tag + "/qlmr" + suffix);
        }
    }
}

TEST_F(ServiceClient, ExchangeTokenEveryReply) {
    authReply dummy;
    const std::string notJson = *decodeAuthReply("<html>not json</html>", dummy);
    struct Case {
        const char* scenario;
        std::string token;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"okmarks", "tok-ok", std::nullopt},
        {"keycase", " Tk-1 ", std::nullopt},  // verbatim, not trimmed
        {"cut", "cut-token", std::nullopt},   // a read failure is ignored
        {"emptytoken", "", std::string("")},
        {"okfalse", "", std::string("")},
        {"okfalseerr", "", std::string("签名无效")},
        {"s500json", "", std::string("服务器返回 500: ") + kMarkJson},
        {"notjson", "", notJson},
        {"fraction", "", *decodeAuthReply(R"({"token":7})", dummy)},
    };
    for (const auto& c : cases) {
        useScenario(c.scenario);
        const TokenOutcome t = exchangeToken("pw");
        EXPECT_EQ(t.token, c.token) << c.scenario;
        EXPECT_EQ(t.error, c.error) << c.scenario;
    }
}

// What goes out, byte for byte: method, path, each header once in its canonical form, the
// signature over the timestamp sent, the body; origin-form targets, as sent straight to the
// server rather than through a proxy.
TEST_F(ServiceClient, RequestsAreExactlyAsSpecifiedOnTheWire) {
    const std::string token = "tok 管理员";
    setAdminToken(token);
    const std::string name = "Tool \"X\"\t\\ 画图\u3000";
    const std::string publisher = "出版 Ltd.";

    for (const char* suffix : {"/mark", "/unmark"}) {
        const std::string tag = useScenario("echo");
        const auto before = std::chrono::system_clock::now();
        ASSERT_EQ(cloudWrite(suffix, name, publisher), std::nullopt) << suffix;
        const auto after = std::chrono::system_clock::now();
        const json seen = requestsSeen(tag);
        ASSERT_EQ(seen.size(), 1u);
        const json& r = seen[0];
        EXPECT_EQ(r.at("method"), "POST");
        EXPECT_EQ(r.at("target"), "/" + tag + "/qlmr" + suffix);
        EXPECT_EQ(headerValues(r, "Content-Type"), std::vector<std::string>{"application/json"});
        for (const char* h : {"Content-Type", "X-Admin-Token", "X-Timestamp", "X-Signature"})
            EXPECT_EQ(headersNamedNoCase(r, h), 1u) << h;
        EXPECT_EQ(headersNamedNoCase(r, "Proxy-Connection"), 0u);
        // The token goes out as its UTF-8 bytes (the server logs header bytes as Latin-1).
        const auto tok = headerValues(r, "X-Admin-Token");
        ASSERT_EQ(tok.size(), 1u);
        std::string tokBytes;
        for (std::size_t i = 0; i < tok[0].size();) {
            const char32_t cp = nextCodePoint(tok[0], i);
            tokBytes += static_cast<char>(cp);
        }
        EXPECT_EQ(tokBytes, token);
        const auto ts = headerValues(r, "X-Timestamp");
        ASSERT_EQ(ts.size(), 1u);
        ASSERT_FALSE(ts[0].empty());
        ASSERT_EQ(ts[0].find_first_not_of("0123456789"), std::string::npos) << ts[0];
        const long long secs = std::stoll(ts[0]);
        using std::chrono::duration_cast;
        using std::chrono::seconds;
        EXPECT_GE(secs, duration_cast<seconds>(before.time_since_epoch()).count());
        EXPECT_LE(secs, duration_cast<seconds>(after.time_since_epoch()).count());
        EXPECT_EQ(headerValues(r, "X-Signature"), std::vector<std::string>{requestSignature(token, ts[0], suffix)});
        EXPECT_EQ(r.at("body"), hexOf(markBody(name, publisher)));
    }

    // The token exchange: Content-Type only, never the administrator token.
    std::string tag = useScenario("echo");
    ASSERT_EQ(exchangeToken(" pass word \"1\" ").token, "echo-token");
    json seen = requestsSeen(tag);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].at("method"), "POST");
    EXPECT_EQ(seen[0].at("target"), "/" + tag + "/qlmr/auth");
    EXPECT_EQ(headerValues(seen[0], "Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(headersNamedNoCase(seen[0], "Content-Type"), 1u);
    for (const char* h : {"X-Admin-Token", "X-Timestamp", "X-Signature"}) EXPECT_EQ(headersNamedNoCase(seen[0], h), 0u) << h;
    EXPECT_EQ(seen[0].at("body"), hexOf(R"({"password":" pass word \"1\" "})"));

    // The fetch: a bare GET.
    tag = useScenario("echo");
    EXPECT_FALSE(fetchMarks().error);
    seen = requestsSeen(tag);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].at("method"), "GET");
    EXPECT_EQ(seen[0].at("target"), "/" + tag + "/qlmr/marks");
    EXPECT_EQ(seen[0].at("body"), "");
    for (const char* h : {"Content-Type", "X-Admin-Token", "X-Timestamp", "X-Signature"})
        EXPECT_EQ(headersNamedNoCase(seen[0], h), 0u) << h;

}

// Refusals before anything is sent: no token, no signature, a token that would split the
// header block.
TEST_F(ServiceClient, CloudWriteSendsNothingWithoutAUsableToken) {
    std::string tag = useScenario("echo");
    setAdminToken("");
    EXPECT_EQ(cloudWrite("/mark", "n", "p"), kNoTokenError);
    EXPECT_EQ(std::string(kNoTokenError), "未设置管理员 token");

    setAdminToken("tok");
    failHashingForTest(true);
    const auto e = cloudWrite("/mark", "n", "p");
    failHashingForTest(false);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->empty());

    setAdminToken("tok\r\nX-Injected: 1");
    EXPECT_TRUE(cloudWrite("/unmark", "n", "p"));

    EXPECT_EQ(requestsSeen(tag).size(), 0u);
}

TEST_F(ServiceClient, UnreachableAndBadAddresses) {
    const char* bases[] = {"http://127.0.0.1:1", "", "ftp://127.0.0.1:1", "not a url"};
    for (const char* base : bases) {
        setServerBaseURLForTest(base);
        const auto start = std::chrono::steady_clock::now();
        const auto f = fetchMarks();
        const auto w = cloudWrite("/mark", "n", "p");
        const auto t = exchangeToken("pw");
        const auto took = std::chrono::steady_clock::now() - start;
        for (const auto* e : {&f.error, &w, &t.error}) {
            ASSERT_TRUE(*e) << base;
            EXPECT_FALSE((*e)->empty()) << base;
        }
        EXPECT_LT(took, 3s) << base;
    }
    setServerBaseURLForTest("http://127.0.0.1:1");
    const auto f = fetchMarks();
    EXPECT_NE(f.error->find("12029"), std::string::npos) << *f.error;  // cannot connect
}

// The certificate is checked: a self-signed server is refused, over the same TLS that a
// trusting client would complete.
TEST_F(ServiceClient, HttpsRefusesAnUntrustedCertificate) {
    const std::string tls = readUrlFile("scripted_server_tls.url");
    ASSERT_FALSE(tls.empty());
    const std::string tag = freshTag("okmarks");
    setServerBaseURLForTest(tls + "/" + tag);
    const auto f = fetchMarks();
    ASSERT_TRUE(f.error);
    EXPECT_TRUE(f.marks.empty());
    EXPECT_EQ(requestsSeen(tag).size(), 0u);  // no request was sent over it
    // TLS to a plain HTTP port fails as a transport error too.
    setServerBaseURLForTest("https://" + server().substr(7) + "/" + freshTag("okmarks"));
    EXPECT_TRUE(fetchMarks().error);
}

namespace {
template <typename F>
double secondsFor(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

// Accepts, reads the request, says nothing.
TEST_F(ServiceClient, SilentServerIsGivenUpAfterFourSeconds) {
    useScenario("silent");
    FetchOutcome f;
    const double s = secondsFor([&] { f = fetchMarks(); });
    ASSERT_TRUE(f.error);
    EXPECT_GE(s, 3.5);
    EXPECT_LE(s, 6.0);
}

// One byte a second keeps every per-read time-out happy; the total bound still holds, and
// the thread left behind stops at its next read.
TEST_F(ServiceClient, DribblingBodyIsGivenUpAndItsThreadEnds) {
    useScenario("dribblebody");
    TokenOutcome t;
    const double s = secondsFor([&] { t = exchangeToken("pw"); });
    ASSERT_TRUE(t.error);
    EXPECT_NE(t.error->find("timed out"), std::string::npos) << *t.error;
    EXPECT_EQ(t.token, "");
    EXPECT_GE(s, 3.5);
    EXPECT_LE(s, 6.0);
    const auto deadline = std::chrono::steady_clock::now() + 4s;
    while (httpExchangesRunning() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(httpExchangesRunning(), 0);
}

TEST_F(ServiceClient, DribblingStatusLineIsGivenUp) {
    useScenario("dribblehead");
    WireError e;
    const double s = secondsFor([&] { e = cloudWrite("/mark", "n", "p"); });
    ASSERT_TRUE(e);
    EXPECT_GE(s, 3.5);
    EXPECT_LE(s, 6.0);
}
