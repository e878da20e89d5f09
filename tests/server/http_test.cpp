// The marks server through real HTTP on loopback: the in-process server on a free port,
// spoken to with an HTTP client and read back with the client's own decoders.
#include <gtest/gtest.h>

#include <thread>

#include <httplib.h>

#include "marks/identity.h"
#include "marks/wire.h"
#include "server/http_server.h"
#include "server/password.h"
#include "server/sqlite_store.h"
#include "server_support.h"

namespace {
// The password mixes non-ASCII characters and spaces, so the hash, the auth body and the server's
// comparison all have to carry the UTF-8 bytes unchanged.
constexpr const char* kPassword = "管理员 password";

// Each test gets its own temporary directory and SQLite file, a service whose snapshot is built
// before any request, and an HTTP server listening on a loopback port on a thread of its own.
class Http : public testing::Test {
protected:
    void SetUp() override {
        ServerConfig config;
        // The tiny Argon cost keeps hashing in SetUp fast; the cost travels inside the encoded
        // hash, so verification uses the same cheap settings.
        config.passwordHash = hashPassword(kPassword, ArgonCost{1, 256, 1}).value();
        config.threads = 4;
        config.accessLog = false;
        std::string error;
        store = openSqliteStore(dir.file("marks.db"), error);
        ASSERT_NE(store, nullptr) << error;
        service = std::make_unique<MarksService>(config, *store);
        // The snapshot must exist before the first request, because GET /qlmr/marks answers from
        // it rather than from the store.
        ASSERT_TRUE(rebuildSnapshot(*service));
        setUpHttpServer(server, *service, unixNow);
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        // listen_after_bind blocks until stop() is called, so it cannot run on the test thread.
        thread = std::thread([this] { server.listen_after_bind(); });
        // The socket listens from bind on: a request made now waits in its backlog.
    }
    void TearDown() override {
        // Stopping first makes listen_after_bind return; joining first would wait forever. If
        // SetUp failed before the thread started, it is not joinable and the join is skipped.
        server.stop();
        if (thread.joinable()) thread.join();
    }
    // A fresh client per call, with 4-second connect and read timeouts, so a hung server fails the
    // test instead of blocking it.
    httplib::Client client() {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(4);
        c.set_read_timeout(4);
        return c;
    }

    TempDir dir;
    std::unique_ptr<MarkStore> store;
    std::unique_ptr<MarksService> service;
    MarksHttpServer server;
    std::thread thread;
    int port = 0;
};
}  // namespace

// One full client session in order: an empty list, a login, a signed mark, the list with that
// mark, a conditional GET answered 304, and the same signed request replayed.
TEST_F(Http, FetchAuthMarkFetchAndRevalidate) {
    auto c = client();
    auto first = c.Get("/qlmr/marks");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    marksReply m;
    // The client's decoders return nullopt on success and an error text otherwise.
    ASSERT_EQ(decodeMarksReply(first->body, m), std::nullopt);
    EXPECT_TRUE(m.OK);
    EXPECT_TRUE(m.Marks.empty());

    auto auth = c.Post("/qlmr/auth", authBody(kPassword), "application/json");
    ASSERT_TRUE(auth);
    ASSERT_EQ(auth->status, 200);
    authReply a;
    ASSERT_EQ(decodeAuthReply(auth->body, a), std::nullopt);
    ASSERT_TRUE(a.OK);

    // The timestamp comes from the same unixNow clock the server was given, so it falls inside the
    // server's accepted window.
    const std::string ts = std::to_string(unixNow());
    const httplib::Headers signedHeaders{{"X-Admin-Token", a.Token},
                                         {"X-Timestamp", ts},
                                         {"X-Signature", requestSignature(a.Token, ts, "/mark")}};
    auto written = c.Post("/qlmr/mark", signedHeaders, markBody("小狐翻译", "小狐科技"), "application/json");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, 200);
    // writeOutcome is the client's own reading of a write reply; nullopt means the client would
    // treat the write as done.
    EXPECT_EQ(writeOutcome({std::nullopt, written->status, written->body, std::nullopt}), std::nullopt);

    auto second = c.Get("/qlmr/marks");
    ASSERT_TRUE(second);
    const FetchOutcome fetched = fetchOutcome({std::nullopt, second->status, second->body, std::nullopt});
    ASSERT_EQ(fetched.error, std::nullopt);
    ASSERT_EQ(fetched.marks.size(), 1u);
    EXPECT_EQ(fetched.marks[0].Ident, identOf("小狐翻译", "小狐科技"));
    EXPECT_EQ(fetched.marks[0].Name, "小狐翻译");
    EXPECT_EQ(fetched.marks[0].Publisher, "小狐科技");

    const std::string etag = second->get_header_value("ETag");
    ASSERT_FALSE(etag.empty());
    // The ETag is derived from the list's content, so adding a mark must change it.
    EXPECT_NE(etag, first->get_header_value("ETag"));
    // Sending back the current ETag gets 304 with an empty body, so the client keeps its cached
    // list.
    auto cached = c.Get("/qlmr/marks", {{"If-None-Match", etag}});
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->status, 304);
    EXPECT_TRUE(cached->body.empty());

    // The same signed request again is a replay.
    auto again = c.Post("/qlmr/mark", signedHeaders, markBody("小狐翻译", "小狐科技"), "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 409);
    // The client's reading of the 409 is an error, so a replayed write is not mistaken for
    // success.
    EXPECT_NE(writeOutcome({std::nullopt, again->status, again->body, std::nullopt}), std::nullopt);
}

// The 500 marks are written through seedMarks directly, without HTTP, so only the GET goes over
// the socket.
TEST_F(Http, ALargeListArrivesWholeAndUncompressed) {
    std::string seed = "[";
    for (int i = 0; i < 500; ++i)
        seed += (i ? "," : "") + std::string("{\"name\":\"Program ") + std::to_string(i) + " 程序\",\"publisher\":\"P\"}";
    seed += "]";
    int added = 0;
    ASSERT_EQ(seedMarks(*service, seed, unixNow(), added), std::nullopt);
    ASSERT_EQ(added, 500);

    auto c = client();
    // Even when the client offers gzip, deflate and br, the reply has no Content-Encoding and its
    // bytes equal the snapshot's JSON exactly.
    auto r = c.Get("/qlmr/marks", {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_FALSE(r->has_header("Content-Encoding"));
    EXPECT_EQ(r->body, service->snapshot.load()->json);
    marksReply m;
    ASSERT_EQ(decodeMarksReply(r->body, m), std::nullopt);
    EXPECT_EQ(m.Marks.size(), 500u);
}

TEST_F(Http, TransportLimitsAnswerInTheSameJsonShape) {
    auto c = client();
    // A 64 KiB body exceeds the request limit and is refused with 413, yet the reply still decodes
    // as a write reply with ok false.
    auto big = c.Post("/qlmr/auth", std::string(64 * 1024, 'x'), "application/json");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    writeReply w;
    ASSERT_EQ(decodeWriteReply(big->body, w), std::nullopt) << big->body;
    EXPECT_FALSE(w.OK);
    EXPECT_FALSE(w.Error.empty());

    // An unknown path gets 404 in the same JSON shape, so the client's decoder can read every
    // refusal.
    auto missing = c.Get("/elsewhere");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    ASSERT_EQ(decodeWriteReply(missing->body, w), std::nullopt) << missing->body;
    EXPECT_FALSE(w.OK);
}

// How a head frames its body, and the heads refused: what a strict reader would take
// differently from cpp-httplib's lenient one.
TEST(RequestFraming, ReadsTheLengthAndRefusesAmbiguousHeads) {
    using Body = RequestFraming::Body;
    // A refusal of 0 means the head is accepted; 400 is a malformed or ambiguous head; 415 is an
    // unsupported Content-Encoding whose framing is still read.
    struct Case {
        const char* headers;  // between the request line and the empty line
        int refusal;
        Body body;
        std::uint64_t length;
    };
    // Duplicate Content-Length is refused even with equal values, as is any Content-Length
    // alongside Transfer-Encoding, a coding other than plain chunked, signs, hex or empty lengths,
    // a space before the colon, folded lines, bare LF or CR, DEL, and non-ASCII header names.
    const Case cases[] = {
        {"", 0, Body::none, 0},
        {"Host: x\r\nContent-Length: 12\r\n", 0, Body::length, 12},
        {"content-length:\t7 \r\n", 0, Body::length, 7},
        {"Transfer-Encoding: Chunked\r\n", 0, Body::chunked, 0},
        {"X-Note: \xe4\xb8\xad\r\nX-Empty:\r\n", 0, Body::none, 0},  // 8-bit and empty values are allowed
        {"Content-Encoding: identity\r\n", 0, Body::none, 0},
        {"Content-Length: 5\r\nContent-Length: 5\r\n", 400, Body::none, 0},
        {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400, Body::none, 0},
        {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400, Body::none, 0},
        {"Transfer-Encoding: gzip, chunked\r\n", 400, Body::none, 0},
        {"Content-Length: -1\r\n", 400, Body::none, 0},
        {"Content-Length: 0x10\r\n", 400, Body::none, 0},
        {"Content-Length: \r\n", 400, Body::none, 0},
        {"Content-Length: 1234567890123456789\r\n", 400, Body::none, 0},
        {"Content-Length : 5\r\n", 400, Body::none, 0},
        {"NoColon\r\n", 400, Body::none, 0},
        {": no name\r\n", 400, Body::none, 0},
        {"X-A: 1\r\n folded\r\n", 400, Body::none, 0},
        {"X-A: 1\nX-B: 2\r\n", 400, Body::none, 0},
        {"X-A: 1\r2\r\n", 400, Body::none, 0},
        {"X-A: a\x7f\r\n", 400, Body::none, 0},
        {"X-\xe5\x90\x8d: x\r\n", 400, Body::none, 0},
        {"Content-Encoding: gzip\r\nContent-Length: 4\r\n", 415, Body::length, 4},
    };
    for (const Case& c : cases) {
        // Each case is placed between a fixed POST request line and the empty line that ends the
        // head.
        const RequestFraming f = requestFraming(std::string("POST /qlmr/auth HTTP/1.1\r\n") + c.headers + "\r\n");
        EXPECT_EQ(f.refusal, c.refusal) << c.headers;
        // Only the 400 cases skip the framing checks; the 415 case must still report a 4-byte
        // length body.
        if (c.refusal == 400) continue;
        EXPECT_EQ(f.body, c.body) << c.headers;
        EXPECT_EQ(f.length, c.length) << c.headers;
    }
    // The request line: visible ASCII and spaces only, ended by CRLF; a head without its
    // empty line is not whole.
    EXPECT_EQ(requestFraming("GET /qlmr/marks\xff HTTP/1.1\r\n\r\n").refusal, 400);
    // A bare LF ends this request line, so the line is not ended by CRLF.
    EXPECT_EQ(requestFraming("GET /qlmr/marks HTTP/1.1\n\r\n").refusal, 400);
    // The head lacks its closing empty line, so it is not whole and is refused.
    EXPECT_EQ(requestFraming("GET /qlmr/marks HTTP/1.1\r\nHost: x\r\n").refusal, 400);
    EXPECT_EQ(requestFraming("GET /qlmr/marks HTTP/1.1\r\n\r\n").refusal, 0);
}
