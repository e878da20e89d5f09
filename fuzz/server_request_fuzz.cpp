// The marks server below HTTP: each input is a short session of requests (method, path,
// headers, body, client address, clock) run through handleRequest against a fresh store,
// next to a model of what the server must decide. Every reply is checked against the
// model: the exact status, a JSON body of the protocol's shape (none for 304), the headers
// that go with the status, a GET that serves exactly the current list, a write answered
// 200 that shows in the list at once, and a refused write or login that changes nothing.
//
// One byte of a request can ask for correct credentials (a known token, the current time,
// the right signature), so the fuzzer reaches the mark and unmark bodies behind them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/sha256.h"
#include "base/text.h"
#include "marks/identity.h"
#include "marks/wire.h"
#include "server/password.h"
#include "server/service.h"

using nlohmann::json;

namespace {

constexpr std::int64_t kNow = 1'700'000'000;
constexpr const char* kPassword = "正确 horse";
constexpr const char* kProxy = "10.9.9.9";
// A token the store knows from the start, valid until kTokenExpiry.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::int64_t kTokenExpiry = kNow + 1200;
constexpr std::size_t kMaxRequests = 4;

// The store in memory, with the same answers as the SQLite store: marks listed by time then
// ident, a replay key accepted once until it expires, failures per address and in a log.
class MemoryStore final : public MarkStore {
public:
    void reset() {
        marks_.clear();
        tokens_.clear();
        replay_.clear();
        failures_.clear();
        log_.clear();
        ++version_;
    }
    std::optional<bool> addMark(const StoredMark& m) override {
        if (!marks_.emplace(m.ident, m).second) return false;
        ++version_;
        return true;
    }
    std::optional<bool> removeMark(std::string_view ident) override {
        if (marks_.erase(std::string(ident)) == 0) return false;
        ++version_;
        return true;
    }
    std::optional<std::vector<StoredMark>> listMarks() override {
        std::vector<StoredMark> out;
        out.reserve(marks_.size());
        for (const auto& [ident, m] : marks_) out.push_back(m);
        std::stable_sort(out.begin(), out.end(), [](const StoredMark& a, const StoredMark& b) { return a.at < b.at; });
        return out;
    }
    std::optional<std::int64_t> marksVersion() override { return version_; }
    bool addToken(std::string_view digest, std::int64_t expiresAt) override {
        tokens_[std::string(digest)] = expiresAt;
        return true;
    }
    std::optional<bool> tokenValid(std::string_view digest, std::int64_t now) override {
        const auto it = tokens_.find(std::string(digest));
        return it != tokens_.end() && now < it->second;
    }
    std::optional<bool> insertReplayOnce(std::string_view key, std::int64_t expiresAt, std::int64_t now) override {
        std::erase_if(replay_, [&](const auto& e) { return e.second <= now; });
        return replay_.emplace(std::string(key), expiresAt).second;
    }
    std::optional<AuthFailures> authFailures(std::string_view address) override {
        const auto it = failures_.find(std::string(address));
        return it == failures_.end() ? AuthFailures{} : it->second;
    }
    std::optional<AuthFailures> recordAuthFailure(std::string_view address, std::int64_t now) override {
        AuthFailures& f = failures_[std::string(address)];
        ++f.count;
        f.lastAt = now;
        log_.push_back(now);
        return f;
    }
    bool clearAuthFailures(std::string_view address) override {
        failures_.erase(std::string(address));
        return true;
    }
    std::optional<std::int64_t> failuresSince(std::int64_t since) override {
        return std::count_if(log_.begin(), log_.end(), [&](std::int64_t at) { return at >= since; });
    }
    bool purge(std::int64_t now, std::int64_t forgetBefore) override {
        std::erase_if(tokens_, [&](const auto& e) { return e.second <= now; });
        std::erase_if(replay_, [&](const auto& e) { return e.second <= now; });
        std::erase_if(failures_, [&](const auto& e) { return e.second.lastAt < forgetBefore; });
        std::erase_if(log_, [&](std::int64_t at) { return at < forgetBefore; });
        return true;
    }

private:
    std::map<std::string, StoredMark> marks_;  // by ident: ties in time list by ident
    std::map<std::string, std::int64_t> tokens_;
    std::map<std::string, std::int64_t> replay_;
    std::map<std::string, AuthFailures> failures_;
    std::vector<std::int64_t> log_;
    std::int64_t version_ = 1;
};

ServerConfig fuzzConfig() {
    ServerConfig c;
    // The cheapest argon2id cost the library takes: a login costs microseconds.
    c.passwordHash = hashPassword(kPassword, ArgonCost{1, 8, 1}).value();
    c.tokenTtl = 900;
    c.authFreeAttempts = 2;
    c.authMaxLockout = 60;
    c.authGlobalPerMinute = 3;
    c.trustedProxy = kProxy;
    return c;
}

struct Fixture {
    MemoryStore store;
    MarksService service{fuzzConfig(), store};
};

Fixture& fixture() {
    static Fixture* f = new Fixture;  // lives for the whole run
    return *f;
}

// What the server must have decided so far.
struct Model {
    std::vector<StoredMark> marks;                       // in list order
    std::vector<std::pair<std::string, std::int64_t>> tokens;  // token, expiry
    std::map<std::string, std::int64_t> replay;          // accepted signature:body pairs, expiry
    std::map<std::string, AuthFailures> failures;
    std::vector<std::int64_t> log;
    std::string lastIssued;
    std::int64_t lastPurge = 0;
};

// The server drops what has expired at most once a minute, on the way of a write or a
// login; with a clock that steps back, what it dropped stays dropped.
void purgeOnTheWay(Model& m, std::int64_t now) {
    if (now - m.lastPurge < 60) return;
    m.lastPurge = now;
    std::erase_if(m.tokens, [&](const auto& t) { return t.second <= now; });
    std::erase_if(m.replay, [&](const auto& e) { return e.second <= now; });
    std::erase_if(m.failures, [&](const auto& e) { return e.second.lastAt < now - 24 * 3600; });
    std::erase_if(m.log, [&](std::int64_t at) { return at < now - 24 * 3600; });
}

[[noreturn]] void fail(const std::string& what, const ApiRequest& r, const ApiReply& reply) {
    std::fprintf(stderr, "server_request: %s\n  %s %s (peer %s, now %lld)\n", what.c_str(), r.method.c_str(),
                 r.path.c_str(), r.peer.c_str(), static_cast<long long>(r.now));
    for (const auto& [k, v] : r.headers) std::fprintf(stderr, "  %s: %s\n", k.c_str(), v.c_str());
    std::fprintf(stderr, "  body %s\n  -> %d %s\n", r.body.c_str(), reply.status,
                 reply.body ? reply.body->c_str() : "(no body)");
    std::abort();
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// The header's value when it is there exactly once.
const std::string* once(const HeaderList& h, std::string_view name) {
    const std::string* found = nullptr;
    for (const auto& [k, v] : h) {
        if (!equalNoCase(k, name)) continue;
        if (found) return nullptr;
        found = &v;
    }
    return found;
}

const std::string* replyHeader(const ApiReply& r, std::string_view name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return &v;
    return nullptr;
}

bool lowerHex(std::string_view s, std::size_t n) {
    return s.size() == n && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool etagNamed(std::string_view list, const std::string& etag) {
    for (;;) {
        const std::size_t comma = list.find(',');
        std::string_view tag = trimBlanks(list.substr(0, comma));
        if (tag == "*" || (tag.starts_with("W/") ? tag.substr(2) : tag) == etag) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

std::string clientOf(const ApiRequest& r) {
    if (r.peer != kProxy) return r.peer;
    const std::string* fwd = once(r.headers, "X-Forwarded-For");
    if (!fwd) return r.peer;
    std::string_view last = *fwd;
    if (const std::size_t comma = last.rfind(','); comma != std::string_view::npos) last.remove_prefix(comma + 1);
    last = trimBlanks(last);
    return last.empty() ? r.peer : std::string(last);
}

// The status the model expects for a signed write (200 means: apply it).
int expectWrite(Model& m, const ApiRequest& r, std::string_view suffix, json& body) {
    if (r.method != "POST") return 405;
    if (r.body.size() > 4096) return 413;
    purgeOnTheWay(m, r.now);
    const std::string* token = once(r.headers, "X-Admin-Token");
    const auto known = token ? std::find_if(m.tokens.begin(), m.tokens.end(), [&](const auto& t) { return t.first == *token; })
                             : m.tokens.end();
    if (known == m.tokens.end() || r.now >= known->second) return 401;
    const std::string* ts = once(r.headers, "X-Timestamp");
    if (!ts || ts->empty() || ts->size() > 18 || ts->find_first_not_of("0123456789") != std::string::npos) return 401;
    const std::int64_t t = std::stoll(*ts);
    if (t < r.now - 300 || t > r.now + 300) return 401;
    const std::string* sig = once(r.headers, "X-Signature");
    if (!sig || *sig != requestSignature(*token, *ts, suffix)) return 401;
    body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return 400;
    const auto name = body.find("name");
    const auto publisher = body.find("publisher");
    if (name == body.end() || !name->is_string() || publisher == body.end() || !publisher->is_string()) return 400;
    const std::string& n = name->get_ref<const std::string&>();
    if (n.size() > 512 || publisher->get_ref<const std::string&>().size() > 512 || trim(n).empty()) return 400;
    const std::string key = *sig + ":" + toHex(sha256(r.body).value());
    std::erase_if(m.replay, [&](const auto& e) { return e.second <= r.now; });
    if (!m.replay.emplace(key, r.now + 600).second) return 409;
    return 200;
}

std::int64_t lockout(std::int64_t count) {
    // 2 free attempts, then 2, 4, 8... seconds, at most 60.
    if (count < 2) return 0;
    return count - 2 + 1 >= 6 ? 60 : std::min<std::int64_t>(std::int64_t{1} << (count - 2 + 1), 60);
}

int expectAuth(Model& m, const ApiRequest& r) {
    if (r.method != "POST") return 405;
    if (r.body.size() > 4096) return 413;
    purgeOnTheWay(m, r.now);
    const std::string address = clientOf(r);
    const AuthFailures mine = m.failures.count(address) ? m.failures[address] : AuthFailures{};
    if (mine.count >= 2 && r.now < mine.lastAt + lockout(mine.count)) return 429;
    if (std::count_if(m.log.begin(), m.log.end(), [&](std::int64_t at) { return at >= r.now - 59; }) >= 3) return 429;
    const json body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return 400;
    const auto pw = body.find("password");
    if (pw == body.end() || !pw->is_string()) return 400;
    if (pw->get_ref<const std::string&>() != kPassword) {
        AuthFailures& f = m.failures[address];
        ++f.count;
        f.lastAt = r.now;
        m.log.push_back(r.now);
        return 401;
    }
    m.failures.erase(address);
    return 200;
}

// The list the model holds, as the client decodes it.
void checkList(const Model& m, const std::string& listJson, const ApiRequest& r, const ApiReply& reply) {
    marksReply got;
    if (decodeMarksReply(listJson, got) || !got.OK) fail("the list does not decode", r, reply);
    if (got.Marks.size() != m.marks.size()) fail("the list holds " + std::to_string(got.Marks.size()) + " marks, not " + std::to_string(m.marks.size()), r, reply);
    for (std::size_t i = 0; i < m.marks.size(); ++i) {
        const cloudMark& g = got.Marks[i];
        const StoredMark& w = m.marks[i];
        if (g.Ident != w.ident || g.Name != w.name || g.Publisher != w.publisher || g.At != w.at)
            fail("mark " + std::to_string(i) + " of the list is " + g.Name + ", not " + w.name, r, reply);
    }
}

// {"ok":false,"error":"<text>"} and nothing else.
void checkRefusal(const ApiRequest& r, const ApiReply& reply) {
    const json j = json::parse(*reply.body, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.size() != 2 || !j.contains("ok") || j["ok"] != false ||
        !j.contains("error") || !j["error"].is_string() || j["error"].get_ref<const std::string&>().empty())
        fail("a refusal that is not {\"ok\":false,\"error\":...}", r, reply);
}

// Reads the input one byte at a time; past the end every byte is zero.
class Decoder {
public:
    Decoder(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool done() const { return p_ == end_; }
    std::uint8_t byte() { return p_ == end_ ? 0 : *p_++; }
    std::int8_t signedByte() { return static_cast<std::int8_t>(byte()); }

    // Up to 15 characters, weighted towards what JSON, trimming and case folding meet.
    std::string text() {
        static const char* const kPieces[] = {"\"", "\\", "\t", "\n", "(NUL)", "\u3000",
                                              "\u00a0", "卸载", "😀", "\xff", "\xc0\x80", "\xed\xa0\x80", "\u2028",
                                              "\\u0000", "\\ud800", "İ"};
        std::string s;
        for (int n = byte() % 16; n > 0; --n) {
            const std::uint8_t b = byte();
            if (b >= 0x20 && b < 0x7F) {
                s += static_cast<char>(b);
            } else if (b < 0x10) {
                if (b == 4)
                    s += '\0';
                else
                    s += kPieces[b];
            } else {
                s += static_cast<char>(b);
            }
        }
        return s;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "get", "post", ""};
const char* const kPaths[] = {"/qlmr/marks", "/qlmr/auth",  "/qlmr/mark",  "/qlmr/unmark", "/qlmr/marks/", "/qlmr",
                              "/qlmr/",      "/QLMR/mark",  "/qlmr/mark/", "/qlmr//mark",  "/qlmrmark",    "/qlmr/unmarkx",
                              "/",           "/qlmr/Marks", "/qlmr/auth ", ""};
const char* const kPeers[] = {"192.0.2.1", "192.0.2.2", kProxy, ""};
const char* const kHeaderNames[] = {"X-Admin-Token", "X-Timestamp",   "X-Signature", "If-None-Match",
                                    "Content-Type",  "X-Forwarded-For", "x-admin-token", "X-TIMESTAMP",
                                    "x-signature",   "if-none-match", "X-Admin-Token ", "X-Signatur"};
const char* const kNames[] = {"Foo", " foo\t", "卸载工具", "\u3000FOO\u3000", "", " ", "A\"B\\C", "İ"};
const char* const kPublishers[] = {"", "Vendor", "vendor ", "小狐科技"};

std::string decimal(std::int64_t v) { return std::to_string(v); }

std::string suffixOf(std::string_view path) {
    return path == "/qlmr/unmark" ? "/unmark" : "/mark";
}

ApiRequest decodeRequest(Decoder& in, Model& m, std::int64_t& now, const std::string& etag) {
    ApiRequest r;
    const std::uint8_t a = in.byte();
    const std::uint8_t b = in.byte();
    r.method = kMethods[a & 7];
    r.path = (a >> 3 & 15) == 15 ? in.text() : kPaths[a >> 3 & 15];
    r.peer = kPeers[b & 3];
    if (b & 0x80) now += in.signedByte() * 4;  // the clock may also step back
    r.now = now;
    const std::string suffix = suffixOf(r.path);
    const std::string& issued = m.lastIssued.empty() ? kToken : m.lastIssued;

    for (int n = in.byte() % 6; n > 0; --n) {
        const std::uint8_t h = in.byte();
        const std::uint8_t v = in.byte();
        std::string value;
        switch (v % 14) {
            case 0: value = kToken; break;
            case 1: value = issued; break;
            case 2: value = std::string(64, 'a'); break;
            case 3: value = decimal(now + in.signedByte()); break;
            case 4: value = requestSignature(kToken, decimal(now), suffix); break;
            case 5: value = etag; break;
            case 6: value = "W/" + etag; break;
            case 7: value = "*"; break;
            case 8: value = "\"x\", " + etag + " ,"; break;
            case 9: value = "203.0.113.5, 198.51.100.1"; break;
            case 10: value = ""; break;
            case 11: value = requestSignature(issued, decimal(now), suffix); break;
            default: value = in.text(); break;
        }
        std::string name = h % 12 == 11 ? in.text() : kHeaderNames[h % 12];
        r.headers.emplace_back(std::move(name), std::move(value));
    }

    // Correct credentials on request: the token, a timestamp and its signature.
    const int sign = b >> 2 & 3;
    if (sign) {
        const std::string& token = sign == 2 ? issued : kToken;
        std::string ts;
        switch (b >> 4 & 3) {
            case 0: ts = decimal(now); break;
            case 1: ts = decimal(now - 300); break;
            case 2: ts = decimal(now + 301); break;
            default: ts = decimal(now + in.signedByte() * 3); break;
        }
        r.headers.emplace_back("X-Admin-Token", token);
        r.headers.emplace_back("X-Timestamp", ts);
        r.headers.emplace_back("X-Signature", requestSignature(token, ts, sign == 3 ? (suffix == "/mark" ? "/unmark" : "/mark") : suffix));
    }

    const std::uint8_t kind = in.byte();
    switch (kind & 7) {
        case 0: break;
        case 1: r.body = markBody(kNames[kind >> 3 & 7], kPublishers[kind >> 6]); break;
        case 2: {
            const std::string name = in.text();
            r.body = markBody(name, in.text());
            break;
        }
        case 3: r.body = authBody(kPassword); break;
        case 4: r.body = authBody(in.text()); break;
        case 5: r.body = in.text(); break;
        case 6: {
            // Raw bytes inside the quotes: invalid UTF-8 and bad escapes reach the parser.
            const std::string name = in.text();
            r.body = "{\"name\":\"" + name + "\",\"publisher\":\"" + in.text() + "\"}";
            break;
        }
        default:
            // At and just past the limits: 4096 and 4097 bytes, a 512- and a 513-byte name.
            if (kind & 8)
                r.body = std::string(kind & 16 ? 4097 : 4096, 'x');
            else
                r.body = markBody(std::string(kind & 16 ? 513 : 512, 'n'), "");
            break;
    }
    return r;
}

}  // namespace

// A smaller quarantine than AddressSanitizer's 256 MB: each input frees only kilobytes, so
// a use after free within an input is still caught, and the process stops paging freed
// memory back in, which on this machine halves the executions per second.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // QLM_FUZZ_TRACE=1 shows each request and its reply (to check what a seed does).
    static const bool trace = std::getenv("QLM_FUZZ_TRACE") != nullptr;
    Fixture& f = fixture();
    f.store.reset();
    f.store.addToken(tokenDigest(kToken).value(), kTokenExpiry);
    f.service.lastPurge = 0;
    if (!rebuildSnapshot(f.service)) std::abort();

    Model m;
    m.tokens.emplace_back(kToken, kTokenExpiry);
    Decoder in(data, size);
    std::int64_t now = kNow;
    ApiRequest last;
    for (std::size_t i = 0; i < kMaxRequests && !in.done(); ++i) {
        const auto before = f.service.snapshot.load();
        // A byte of 0xFF sends the previous request again (a replay), a little later.
        ApiRequest r;
        if (i > 0 && in.byte() == 0xFF) {
            r = last;
            r.now = now += in.byte();
        } else {
            r = decodeRequest(in, m, now, before->etag);
        }
        const ApiReply reply = handleRequest(f.service, r);
        const auto after = f.service.snapshot.load();

        int want = 404;
        json body;
        bool isWrite = false;
        if (r.path == "/qlmr/marks") {
            want = r.method != "GET" && r.method != "HEAD" ? 405 : 200;
            if (want == 200) {
                const std::string* inm = once(r.headers, "If-None-Match");
                if (inm && etagNamed(*inm, before->etag)) want = 304;
            }
        } else if (r.path == "/qlmr/auth") {
            want = expectAuth(m, r);
        } else if (r.path == "/qlmr/mark" || r.path == "/qlmr/unmark") {
            isWrite = true;
            want = expectWrite(m, r, suffixOf(r.path), body);
        }
        if (trace)
            std::fprintf(stderr, "%s %s (now %+lld, %zu headers, body %zu bytes) -> %d %s\n", r.method.c_str(),
                         r.path.c_str(), static_cast<long long>(r.now - kNow), r.headers.size(), r.body.size(),
                         reply.status, reply.body ? reply.body->c_str() : "");
        if (reply.status != want) fail("status " + std::to_string(reply.status) + ", expected " + std::to_string(want), r, reply);

        // The body and the headers that go with the status.
        if (want == 304) {
            if (reply.body) fail("a 304 with a body", r, reply);
        } else {
            if (!reply.body) fail("no body", r, reply);
            const std::string* type = replyHeader(reply, "Content-Type");
            if (!type || *type != "application/json; charset=utf-8") fail("no JSON content type", r, reply);
        }
        if (want == 200 || want == 304) {
            if (r.path == "/qlmr/marks") {
                const std::string* tag = replyHeader(reply, "ETag");
                if (!tag || *tag != before->etag) fail("the ETag is not the list's", r, reply);
                if (want == 200 && *reply.body != before->json) fail("a GET that is not the current list", r, reply);
            } else if (isWrite) {
                if (*reply.body != "{\"ok\":true}") fail("a write's 200 that is not {\"ok\":true}", r, reply);
            } else {
                authReply a;
                if (decodeAuthReply(*reply.body, a) || !a.OK || !lowerHex(a.Token, 64)) fail("a login's 200 without a token", r, reply);
                m.tokens.emplace_back(a.Token, r.now + 900);
                m.lastIssued = a.Token;
            }
        } else {
            checkRefusal(r, reply);
            if (want == 405 && !replyHeader(reply, "Allow")) fail("a 405 without Allow", r, reply);
            if (want == 429) {
                const std::string* retry = replyHeader(reply, "Retry-After");
                if (!retry || retry->empty() || retry->find_first_not_of("0123456789") != std::string::npos || *retry == "0")
                    fail("a 429 without a positive Retry-After", r, reply);
            }
        }

        // The list: unchanged unless a write was answered 200; then it shows at once.
        if (isWrite && want == 200) {
            const std::string& name = body["name"].get_ref<const std::string&>();
            const std::string& publisher = body["publisher"].get_ref<const std::string&>();
            const std::string ident = identOf(name, publisher);
            const auto it = std::find_if(m.marks.begin(), m.marks.end(), [&](const StoredMark& s) { return s.ident == ident; });
            if (r.path == "/qlmr/mark") {
                if (it == m.marks.end()) {
                    const StoredMark added{ident, name, publisher, r.now};
                    m.marks.insert(std::upper_bound(m.marks.begin(), m.marks.end(), added,
                                                    [](const StoredMark& x, const StoredMark& y) {
                                                        return x.at != y.at ? x.at < y.at : x.ident < y.ident;
                                                    }),
                                   added);
                }
            } else if (it != m.marks.end()) {
                m.marks.erase(it);
            }
            checkList(m, after->json, r, reply);
            const std::string etag = "\"" + toHex(sha256(after->json).value()).substr(0, 32) + "\"";
            if (after->etag != etag) fail("the ETag is not the list's digest", r, reply);
        } else if (after != before && after->json != before->json) {
            fail("the list changed without an accepted write", r, reply);
        }
        // The store holds what the list shows: nothing was written behind the list's back.
        const auto stored = f.store.listMarks();
        if (!stored || stored->size() != m.marks.size() ||
            !std::equal(stored->begin(), stored->end(), m.marks.begin(), [](const StoredMark& x, const StoredMark& y) {
                return x.ident == y.ident && x.name == y.name && x.publisher == y.publisher && x.at == y.at;
            }))
            fail("the store holds other marks than the model", r, reply);
        last = std::move(r);
    }
    return 0;
}
