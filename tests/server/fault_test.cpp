// qlmr-server as a process of its own, attacked over loopback: malformed and truncated
// requests, oversized heads and bodies, slow clients, a storm of signed writes with readers,
// and SIGKILL in the middle of writes. Each test prints one "figures:" line.
#include "fault_support.h"

#include <random>

using namespace fault;

namespace {
// What a case must get: a refusal (a 4xx reply, or the connection closed without one), a
// refusal with one status, or service (a 2xx reply).
struct Expect {
    // refused also accepts status 0, a connection closed without a reply. code is read only when
    // kind is status.
    enum { refused, status, served } kind;
    int code = 0;
};
constexpr Expect kRefused{Expect::refused};
constexpr Expect status(int code) { return {Expect::status, code}; }
constexpr Expect kServed{Expect::served};

// Example: a 431 meets kRefused but not status(400), and status 0 meets only kRefused. A negative
// status meets none of the three.
bool meets(const RawReply& r, Expect e) {
    switch (e.kind) {
    case Expect::refused: return r.status == 0 || (r.status >= 400 && r.status < 500);
    case Expect::status: return r.status == e.code;
    case Expect::served: return r.status >= 200 && r.status < 300;
    }
    // This is reached only for a kind outside the three listed.
    return false;
}

// closeWriting is passed straight to exchange. The cases that set it are the ones described as
// closing their sending side after the bytes.
struct RawCase {
    const char* name;
    std::string bytes;
    bool closeWriting;
    Expect expect;
};

// Each caller header must end in CRLF; the last CRLF added here ends the head.
std::string get(std::string_view headers = "") {
    return "GET /qlmr/marks HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers) + "\r\n";
}
// No length header is added, so the caller's headers alone decide the body framing; this is how
// the conflicting, malformed and missing lengths are built.
std::string postAuth(std::string_view headers, std::string_view body) {
    return "POST /qlmr/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + std::string(headers) +
           "\r\n" + std::string(body);
}
// Each int is narrowed to char, which keeps the low byte.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// The server still lists the marks: a fault of one connection cost nobody else.
void expectServing(ServerProcess& server, const std::string& after) {
    // Liveness is checked first, so a crash shows the server log and not just a failed list.
    EXPECT_TRUE(server.running()) << "the server died after " << after << "\n" << server.log_();
    EXPECT_TRUE(list(server.port()).ok) << "no list after " << after;
}
}  // namespace

TEST(ServerFaults, MalformedAndTruncatedRequestsAreRefusedAndOthersServed) {
    TempDir dir;
    // One-second request and keepalive limits keep the 408 cases well inside the 3 s bound checked
    // for each case below.
    ServerProcess server(dir.path(), {"threads = 4", "request_timeout = 1", "keepalive_timeout = 1"});
    ASSERT_TRUE(server.start());
    const std::string body = authBody("wrong");
    // The NUL is built as a one-character string, because a NUL written inside a string literal
    // would end the literal when it is joined to a std::string.
    const std::string nul(1, '\0');
    std::vector<RawCase> cases = {
        {"a request line of one word", "GARBAGE\r\n\r\n", false, status(400)},
        {"an empty request line", "\r\n\r\n", false, status(400)},
        {"an unknown method", "FETCH /qlmr/marks HTTP/1.1\r\nHost: x\r\n\r\n", false, status(400)},
        {"a method in lower case", "get /qlmr/marks HTTP/1.1\r\nHost: x\r\n\r\n", false, status(400)},
        {"an unknown HTTP version", "GET /qlmr/marks HTTP/9.9\r\nHost: x\r\n\r\n", false, status(400)},
        {"no HTTP version", "GET /qlmr/marks\r\n\r\n", false, status(400)},
        {"a NUL in the path", "GET /qlmr/" + nul + "marks HTTP/1.1\r\nHost: x\r\n\r\n", false, status(400)},
        {"8-bit bytes in the path", "GET /qlmr/marks\xff\xfe HTTP/1.1\r\nHost: x\r\n\r\n", false, status(400)},
        {"a NUL in a header value", get("X-Admin-Token: ab" + nul + "cd\r\n"), false, status(400)},
        {"a control character in a header value", get("X-Note: a\x01z\r\n"), false, status(400)},
        {"a header line without a colon", get("NoColonHere\r\n"), false, status(400)},
        {"a header line that is only a colon", get(": value\r\n"), false, status(400)},
        {"a space before the colon", get("Host2 : x\r\n"), false, status(400)},
        {"8-bit bytes in a header name", get("X-\xe5\x90\x8d: x\r\n"), false, status(400)},
        {"a folded header line", get("X-Long: a\r\n  continued\r\n"), false, status(400)},
        {"a header line ending in a bare LF", get("X-One: a\nX-Two: b\r\n"), false, status(400)},
        {"a bare CR inside a header line", get("X-One: a\rX-Two: b\r\n"), false, status(400)},
        {"only LF line ends", "GET /qlmr/marks HTTP/1.1\nHost: x\n\n", false, kRefused},
        {"two different Content-Lengths", postAuth("Content-Length: 5\r\nContent-Length: 6\r\n", "123456"), false,
         status(400)},
        {"a negative Content-Length", postAuth("Content-Length: -5\r\n", ""), false, status(400)},
        {"a Content-Length with a plus sign", postAuth("Content-Length: +5\r\n", "12345"), false, status(400)},
        {"a Content-Length in words", postAuth("Content-Length: five\r\n", "12345"), false, status(400)},
        {"a Content-Length beyond 64 bits", postAuth("Content-Length: 99999999999999999999999\r\n", ""), false,
         status(400)},
        {"Content-Length beside Transfer-Encoding",
         postAuth("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"), false, status(400)},
        {"a transfer coding other than chunked", postAuth("Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n"), false,
         status(400)},
        {"chunked: a size that is not hex", postAuth("Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n"),
         false, kRefused},
        {"chunked: a size beyond 64 bits",
         postAuth("Transfer-Encoding: chunked\r\n", "fffffffffffffffffffff\r\nabc\r\n0\r\n\r\n"), false, kRefused},
        {"chunked: a chunk longer than its size", postAuth("Transfer-Encoding: chunked\r\n", "2\r\nabcdef\r\n0\r\n\r\n"),
         false, kRefused},
        {"chunked: no last chunk, the sending side closed", postAuth("Transfer-Encoding: chunked\r\n", "5\r\n{\"pas"),
         true, kRefused},
        {"a body cut short of its Content-Length, the sending side closed",
         postAuth("Content-Length: 100\r\n", "{\"pass"), true, status(400)},
        {"a body cut short of its Content-Length, the client silent", postAuth("Content-Length: 100\r\n", "{\"pass"),
         false, status(408)},
        {"a head cut short, the client silent", "GET /qlmr/marks HTTP/1.1\r\nHost: x\r\n", false, status(408)},
        {"a request line cut short, the client silent", "GET /qlmr/ma", false, status(408)},
        {"a head cut short, the sending side closed", "GET /qlmr/marks HTTP/1.1\r\nHo", true, kRefused},
        {"a TLS ClientHello",
         bytes({0x16, 0x03, 0x01, 0x00, 0x2f, 0x01, 0x00, 0x00, 0x2b, 0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                0x00}),
         false, kRefused},
        {"a request for another path", "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", false, status(404)},
        // Controls: what is odd but allowed is served.
        {"8-bit bytes in a header value (allowed)", get("X-Note: \xe4\xb8\xad\xe6\x96\x87\r\nConnection: close\r\n"),
         false, kServed},
        {"a request whose sending side closes at once (allowed)", get("Connection: close\r\n"), true, kServed},
        {"a POST without a length has an empty body", postAuth("", ""), false, status(400)},
    };
    // Random bytes, the same ones every run.
    std::mt19937 random(11);
    // Thirty junk cases of 1 to 3000 bytes each: random() % 3000 gives 0..2999, plus one. The seed
    // 11 makes the bytes the same on every run, and every odd case also closes the sending side.
    for (int i = 0; i < 30; ++i) {
        std::string junk(1 + random() % 3000, '\0');
        // Each byte keeps only the low 8 bits of a 32-bit draw.
        for (char& c : junk) c = static_cast<char>(random());
        // The blank line at the end gives the junk an end of head, so the server has a whole head
        // to judge.
        cases.push_back({"random bytes", junk + "\r\n\r\n", i % 2 == 1, kRefused});
    }

    // 3xx and 5xx replies fall through every branch below, so they are counted in sent only;
    // served counts replies from 1 to 299.
    int sent = 0, refused = 0, closed = 0, served = 0, hung = 0;
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto begin = Clock::now();
        const RawReply r = exchange(server.port(), c.bytes, c.closeWriting);
        ++sent;
        // A negative status is what exchange reports when no reply and no close came in time.
        if (r.status < 0) ++hung;
        else if (r.status == 0) ++closed;
        else if (r.status >= 400 && r.status < 500) ++refused;
        else if (r.status < 300) ++served;
        EXPECT_TRUE(meets(r, c.expect)) << replyText(r);
        // A refusal made by the server carries the JSON shape of every other one.
        if (r.status >= 400) {
            writeReply w;
            EXPECT_EQ(decodeWriteReply(r.body, w), std::nullopt) << r.body;
            EXPECT_FALSE(w.OK);
        }
        // This bound sits above the 1 s request limit, so a 408 case still has room to pass.
        EXPECT_LT(secondsSince(begin), 3.0) << "refused too slowly";
        expectServing(server, c.name);
    }

    // A connection closed or reset in the middle of a request: nobody to answer, and
    // nothing lost for the next client.
    const std::vector<std::pair<const char*, std::string>> cutOff = {
        {"closed after half a request line", "GET /qlmr/ma"},
        {"closed after half a head", "POST /qlmr/auth HTTP/1.1\r\nContent-Le"},
        {"closed after half a body", postAuth("Content-Length: " + std::to_string(body.size()) + "\r\n",
                                              body.substr(0, body.size() / 2))},
        {"closed before a byte", ""},
    };
    // Four prefixes, each closed and then reset, make eight cut-off connections.
    int cut = 0;
    for (const auto& [name, bytes] : cutOff)
        for (bool reset : {false, true}) {
            {
                Connection c(server.port());
                ASSERT_TRUE(c.ok());
                c.sendAll(bytes);
                std::this_thread::sleep_for(20ms);
                if (reset) c.reset();
            }
            ++cut;
            expectServing(server, name);
        }
    EXPECT_EQ(hung, 0);
    // And it stops as it should: no worker stuck, nothing leaked (the sanitizers check at exit).
    const bool alive = server.running();
    EXPECT_TRUE(server.stop());
    std::printf("figures: test=malformed sent=%d refused_4xx=%d closed_without_reply=%d served=%d hung=%d "
                "cut_off_connections=%d lost=0 server_alive=%d\n",
                sent, refused, closed, served, hung, cut, alive ? 1 : 0);
}

TEST(ServerFaults, OversizedHeadsAndBodiesAreRefusedWithMemoryBounded) {
    TempDir dir;
    // The limits are small, so each oversized case is far past its bound and the 4096-byte
    // controls land exactly on max_body.
    ServerProcess server(dir.path(), {"threads = 4", "request_timeout = 2", "max_body = 4096",
                                      "max_header_bytes = 8192"});
    ASSERT_TRUE(server.start());
    // Warm the server up first, so that what it grows later is the attacks' doing.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(list(server.port()).ok);
    // The baseline is taken after the warm-up, so later growth can't be blamed on first-use
    // allocations.
    const long peakBefore = server.peakKiB();

    std::string manyHeaders;
    // Each filler line is 19 to 22 bytes, so 6000 of them come to over 100 KB, far beyond
    // max_header_bytes of 8192.
    for (int i = 0; i < 6000; ++i) manyHeaders += "X-Filler-" + std::to_string(i) + ": value\r\n";
    std::string chunks;
    const std::string chunk(64 * 1024, 'c');
    // Hex 10000 is 65536, the size of each chunk, and 256 chunks of 64 KiB make 16 MiB.
    for (int i = 0; i < 256; ++i) chunks += "10000\r\n" + chunk + "\r\n";  // 16 MiB of body
    // 64 << 20 is 64 MiB of one header value with no CRLF, so the line never ends.
    const std::string endlessLine = "GET /qlmr/marks HTTP/1.1\r\nX-Endless: " + std::string(64 << 20, 'h');
    // The JSON wrapper {"password":" plus "} is 15 bytes, so the string is exactly 4096 bytes; the
    // ASSERT holds the arithmetic to max_body.
    const std::string wrongPassword = "{\"password\":\"" + std::string(4096 - 15, 'p') + "\"}";
    ASSERT_EQ(wrongPassword.size(), 4096u);
    const std::vector<RawCase> cases = {
        {"one header of 1 MiB", get("X-Huge: " + std::string(1 << 20, 'h') + "\r\n"), false, status(431)},
        {"6000 headers", get(manyHeaders), false, status(431)},
        {"a request line of 100 KiB", "GET /qlmr/marks?" + std::string(100 << 10, 'q') + " HTTP/1.1\r\n\r\n", false,
         status(431)},
        {"a header line of 64 MiB that never ends", endlessLine, false, status(431)},
        {"a body of 1 MiB", postAuth("Content-Length: 1048576\r\n", std::string(1 << 20, 'b')), false, status(413)},
        {"a Content-Length of 1 TiB, no body sent", postAuth("Content-Length: 1099511627776\r\n", ""), false,
         status(413)},
        {"16 MiB of chunks", postAuth("Transfer-Encoding: chunked\r\n", chunks), false, status(413)},
        {"a gzip-compressed body", postAuth("Content-Encoding: gzip\r\nContent-Length: 4\r\n", "\x1f\x8b\x08\x00"),
         false, status(415)},
        {"no length, then 16 MiB: the request's body is empty",
         postAuth("", std::string(16 << 20, 'n')), false, status(400)},
        {"a body one byte over max_body", postAuth("Content-Length: 4097\r\n", wrongPassword + "x"), false,
         status(413)},
        // Controls: a body of exactly max_body, whole or in chunks, is read (and the
        // password in it is wrong).
        {"a body of exactly max_body",
         postAuth("Content-Length: 4096\r\n", wrongPassword), false, status(401)},
        {"a body of exactly max_body in chunks",
         postAuth("Transfer-Encoding: chunked\r\n", "800\r\n" + wrongPassword.substr(0, 2048) + "\r\n800\r\n" +
                                                        wrongPassword.substr(2048) + "\r\n0\r\n\r\n"),
         false, status(401)},
    };
    // This sums every byte the cases try to send; the 64 MiB, 16 MiB, 16 MiB and 1 MiB cases alone
    // exceed 100 MiB.
    std::size_t offered = 0;
    int sent = 0, refused = 0;
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto begin = Clock::now();
        // The exchange gets 8 s here, because pushing the large payloads can take longer than the
        // default.
        const RawReply r = exchange(server.port(), c.bytes, c.closeWriting, 8s);
        ++sent;
        offered += c.bytes.size();
        // A 401 is left out because only the two controls get it, after their bodies passed the
        // size limits.
        if (r.status >= 400 && r.status < 500 && r.status != 401) ++refused;
        EXPECT_TRUE(meets(r, c.expect)) << replyText(r);
        writeReply w;
        // Every reply is decoded here, the 401 controls included, so each status carries the same
        // JSON shape.
        EXPECT_EQ(decodeWriteReply(r.body, w), std::nullopt) << r.body;
        EXPECT_LT(secondsSince(begin), 4.0) << "refused too slowly";
        expectServing(server, c.name);
    }
    const long growthKiB = server.peakKiB() - peakBefore;
    // The attacks offered over 100 MiB; what the server may hold per request is a few KiB.
    EXPECT_LT(growthKiB, 16 * 1024) << "peak memory grew by " << growthKiB << " KiB";
    const bool alive = server.running();
    EXPECT_TRUE(server.stop());
    std::printf("figures: test=oversized sent=%d refused=%d offered_bytes=%zu peak_memory_growth_kib=%ld lost=0 "
                "server_alive=%d\n",
                sent, refused, offered, growthKiB, alive ? 1 : 0);
}

TEST(ServerFaults, SlowClientsAreCutOffWhileANormalClientIsServed) {
    TempDir dir;
    // Four workers, one-second idle and two-second request limits; the read timeout (the
    // wait for any one read) stays at its 5 s, which a byte a second never reaches.
    ServerProcess server(dir.path(), {"threads = 4", "keepalive_timeout = 1", "request_timeout = 2"});
    ASSERT_TRUE(server.start());
    const int port = server.port();
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0}, cutByServer{0};
    // Each slow client connects again as soon as it is cut off, for as long as the test runs.
    auto slow = [&](bool trickle) {
        while (!stop) {
            Connection c(port);
            // If the server no longer accepts, this attacker thread ends.
            if (!c.ok()) return;
            ++opened;
            bool cut = false;
            const std::string head = "GET /qlmr/marks HTTP/1.1\r\nX-Slow: ";
            for (std::size_t i = 0; !stop && !cut; ++i) {
                if (trickle && !c.sendAll(std::string(1, i < head.size() ? head[i] : 'z'))) cut = true;
                if (!cut && c.closedWithin(1000ms)) cut = true;  // one byte a second
            }
            // A loop that ends because stop was set, and not because of a cut, is not counted.
            if (cut) ++cutByServer;
        }
    };
    std::vector<std::thread> attackers;
    // Six trickling and six silent clients make twelve connections against four workers.
    for (int i = 0; i < 6; ++i) attackers.emplace_back(slow, true);
    for (int i = 0; i < 6; ++i) attackers.emplace_back(slow, false);
    std::this_thread::sleep_for(500ms);  // every worker is taken by now

    // A normal client meanwhile: each GET is answered, the slowest within a few rounds of
    // the request limit (12 slow connections ahead of it on 4 workers).
    int normal = 0, answered = 0;
    double slowest = 0;
    const auto begin = Clock::now();
    while (secondsSince(begin) < 6) {
        const auto t = Clock::now();
        auto r = client(port, 15).Get("/qlmr/marks");
        ++normal;
        if (r && r->status == 200) ++answered;
        slowest = std::max(slowest, secondsSince(t));
        // A call that brings no reply at all ends the normal client's loop, so normal is never
        // counted past the first failure.
        if (!r) break;
    }
    // SIGTERM while they are still at it: the server waits for its workers, each free
    // within the idle and request limits.
    const int cutWhileServing = cutByServer.load();
    const auto stopping = Clock::now();
    // The attackers are still running during the stop, so the shutdown is measured under load;
    // stop is set only afterwards.
    EXPECT_TRUE(server.stop()) << "the server did not stop within 10 s";
    const double stopSeconds = secondsSince(stopping);
    stop = true;
    for (std::thread& t : attackers) t.join();
    // Every normal GET must have had a 200, the last one included.
    EXPECT_EQ(answered, normal);
    EXPECT_GE(normal, 2);
    EXPECT_LT(slowest, 9.0);
    // Every slow connection was cut off by the server, most more than once as they came back.
    EXPECT_GE(cutWhileServing, 12);
    std::printf("figures: test=slow_clients slow_connections=%d cut_by_server=%d normal_requests=%d answered=%d "
                "slowest_normal_s=%.2f stop_s=%.2f lost=0\n",
                opened.load(), cutWhileServing, normal, answered, slowest, stopSeconds);
}

TEST(ServerFaults, AStormOfSignedWritesWithReadersLosesNothing) {
    TempDir dir;
    ServerProcess server(dir.path(), {"threads = 8"});
    ASSERT_TRUE(server.start());
    const int port = server.port();
    // Per writer, 80 requests; the totals below expect one in ten of them to be a replay.
    constexpr int kWriters = 4, kPrograms = 5, kRequests = 80;
    std::vector<std::string> tokens;
    for (int w = 0; w < kWriters; ++w) {
        // Each writer logs in once and signs all its writes with its own token.
        tokens.push_back(login(port));
        ASSERT_FALSE(tokens.back().empty());
    }
    std::vector<WriterLog> logs(kWriters);
    // stop is handed to runWriter but never set here; writersDone alone ends the readers.
    std::atomic<bool> stop{false}, writersDone{false};
    std::atomic<int> gets{0}, getsBad{0};
    std::vector<std::thread> readers, writers;
    for (int g = 0; g < 3; ++g)
        readers.emplace_back([&] {
            // Readers keep listing until every writer has joined, so reads overlap the whole
            // storm.
            while (!writersDone) {
                ++gets;
                if (!list(port).ok) ++getsBad;
            }
        });
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            runWriter(port, tokens[static_cast<std::size_t>(w)], w, kPrograms, kRequests, 10, stop,
                      logs[static_cast<std::size_t>(w)]);
        });
    for (std::thread& t : writers) t.join();
    writersDone = true;
    for (std::thread& t : readers) t.join();

    int sent = 0, acked = 0, refused = 0, failed = 0, noReply = 0;
    for (const WriterLog& l : logs) {
        sent += l.sent;
        acked += l.acknowledged;
        refused += l.refused;
        failed += l.failedServer;
        noReply += l.noReply;
        for (int s : l.badStatuses) ADD_FAILURE() << "a write was answered " << s;
    }
    // This listing is taken after every writer has joined, so it should hold every acknowledged
    // write.
    const Listing after = list(port);
    ASSERT_TRUE(after.ok);
    std::string detail;
    // lostWrites compares the final listing with what each writer's log says was acknowledged, and
    // the mismatches go into detail.
    const int lost = lostWrites(after, logs, detail);
    EXPECT_EQ(lost, 0) << detail;
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(noReply, 0);
    EXPECT_EQ(getsBad.load(), 0);
    EXPECT_TRUE(server.stop());
    // Every fresh request was taken; every replay refused.
    EXPECT_EQ(acked, kWriters * (kRequests - kRequests / 10));
    EXPECT_EQ(refused, kWriters * (kRequests / 10));
    // The immediately invoked lambda sums the marked counts in every writer's acknowledgedState,
    // and the final listing must hold exactly that many marks.
    EXPECT_EQ(after.marks.size(), [&] {
        std::size_t n = 0;
        for (const WriterLog& l : logs)
            for (const auto& [program, marked] : l.acknowledgedState) n += marked;
        return n;
    }());
    std::printf("figures: test=storm writers=%d sent=%d acknowledged=%d refused_replays=%d server_errors=%d "
                "no_reply=%d gets=%d gets_failed=%d lost=%d\n",
                kWriters, sent, acked, refused, failed, noReply, gets.load(), getsBad.load(), lost);
}

TEST(ServerFaults, KillDuringWritesThenRestartKeepsEveryAcknowledgedWriteSqlite) {
    TempDir dir;
    // The run is delegated to killDuringWritesThenRestart with eight workers, and kill9_sqlite
    // names the case.
    ServerProcess server(dir.path(), {"threads = 8"});
    killDuringWritesThenRestart(server, "kill9_sqlite");
}
