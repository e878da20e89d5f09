#include "server/service.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "marks/identity.h"
#include "server/password.h"

using nlohmann::json;

namespace {
constexpr std::string_view kMarksPath = "/qlmr/marks";
constexpr std::string_view kAuthPath = "/qlmr/auth";
constexpr std::string_view kPrefix = "/qlmr";
constexpr const char* kJsonType = "application/json; charset=utf-8";
// Failure records older than this are forgotten.
constexpr std::int64_t kForgetFailuresAfter = 24 * 3600;
constexpr std::int64_t kPurgeEvery = 60;

bool asciiEqualNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The header's value when it is there exactly once; a repeated header counts as absent, so
// no check can be satisfied by one copy and read from another.
std::optional<std::string_view> header(const ApiRequest& r, std::string_view name) {
    std::optional<std::string_view> found;
    for (const auto& [k, v] : r.headers) {
        if (!asciiEqualNoCase(k, name)) continue;
        if (found) return std::nullopt;
        found = v;
    }
    return found;
}

bool isLowerHex(std::string_view s, std::size_t length) {
    return s.size() == length &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

ApiReply reply(int status, std::string body, HeaderList headers = {}) {
    headers.emplace_back("Content-Type", kJsonType);
    return {status, std::move(headers), std::make_shared<const std::string>(std::move(body))};
}
ApiReply fail(int status, std::string_view text, HeaderList headers = {}) {
    return reply(status, "{\"ok\":false,\"error\":" + jsonQuote(text) + "}", std::move(headers));
}
ApiReply ok() { return reply(200, "{\"ok\":true}"); }

ApiReply storeFailure() { return fail(503, "服务器存储暂时不可用"); }

// Drops what has expired, at most once a minute, on the way of a write or an auth.
void purgeNow(MarksService& s, std::int64_t now) {
    std::int64_t last = s.lastPurge.load();
    if (now - last < kPurgeEvery || !s.lastPurge.compare_exchange_strong(last, now)) return;
    s.store.purge(now, now - kForgetFailuresAfter);
}

// True when one of the comma-separated entity tags of If-None-Match names etag ("*" names
// any). Weak tags compare by their opaque part, as this header's comparison is weak.
bool noneMatch(std::string_view list, std::string_view etag) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view tag = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
        while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
        if (tag == "*") return true;
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        if (tag == etag) return true;
    }
    return false;
}

ApiReply getMarks(MarksService& s, const ApiRequest& r) {
    if (r.method != "GET" && r.method != "HEAD") return fail(405, "method not allowed", {{"Allow", "GET, HEAD"}});
    const auto snap = s.snapshot.load();
    if (!snap) return storeFailure();
    HeaderList headers{{"ETag", snap->etag}, {"Cache-Control", "no-cache"}};
    if (auto inm = header(r, "If-None-Match"); inm && noneMatch(*inm, snap->etag)) return {304, std::move(headers), nullptr};
    headers.emplace_back("Content-Type", kJsonType);
    // The reply shares the snapshot's bytes instead of copying them.
    return {200, std::move(headers), std::shared_ptr<const std::string>(snap, &snap->json)};
}

// A JSON object whose listed keys all hold strings; other keys are ignored.
std::optional<json> parseStrings(std::string_view body, std::initializer_list<const char*> keys) {
    json obj = json::parse(body.begin(), body.end(), nullptr, false);
    if (obj.is_discarded() || !obj.is_object()) return std::nullopt;
    for (const char* k : keys) {
        auto it = obj.find(k);
        if (it == obj.end() || !it->is_string()) return std::nullopt;
    }
    return obj;
}

ApiReply tooMany(std::int64_t retryAfter) {
    return fail(429, "尝试次数过多，请稍后再试", {{"Retry-After", std::to_string(std::max<std::int64_t>(retryAfter, 1))}});
}

ApiReply auth(MarksService& s, const ApiRequest& r) {
    if (r.method != "POST") return fail(405, "method not allowed", {{"Allow", "POST"}});
    if (r.body.size() > s.config.maxBody) return fail(413, "请求过大");
    purgeNow(s, r.now);
    const std::string address = clientAddress(s.config, r);
    const auto mine = s.store.authFailures(address);
    if (!mine) return storeFailure();
    const std::int64_t lockedUntil =
        mine->lastAt + lockoutSeconds(mine->count, s.config.authFreeAttempts, s.config.authMaxLockout);
    if (mine->count >= s.config.authFreeAttempts && r.now < lockedUntil) return tooMany(lockedUntil - r.now);
    const auto everyone = s.store.failuresSince(r.now - 59);
    if (!everyone) return storeFailure();
    if (*everyone >= s.config.authGlobalPerMinute) return tooMany(60);

    const auto body = parseStrings(r.body, {"password"});
    if (!body) return fail(400, "请求格式错误");
    bool right = false;
    if (!s.config.passwordHash.empty()) {
        std::lock_guard lock(s.verifyMu);
        right = verifyPassword(s.config.passwordHash, (*body)["password"].get_ref<const std::string&>());
    }
    if (!right) {
        if (!s.store.recordAuthFailure(address, r.now)) return storeFailure();
        return fail(401, "密码错误");
    }
    const auto token = newToken();
    const auto digest = token ? tokenDigest(*token) : std::nullopt;
    if (!digest) return fail(500, "无法生成 token");
    if (!s.store.addToken(*digest, r.now + s.config.tokenTtl)) return storeFailure();
    s.store.clearAuthFailures(address);
    return reply(200, "{\"ok\":true,\"token\":" + jsonQuote(*token) + "}");
}

// A known, unexpired token; a timestamp within the window; the signature over
// "<timestamp>|<suffix>" keyed with the token. The error reply when one of them fails.
std::optional<ApiReply> checkSigned(MarksService& s, const ApiRequest& r, std::string_view suffix) {
    const auto token = header(r, "X-Admin-Token");
    if (!token || !isLowerHex(*token, 64)) return fail(401, "token 无效或已过期");
    const auto digest = tokenDigest(*token);
    if (!digest) return fail(500, "无法校验 token");
    const auto known = s.store.tokenValid(*digest, r.now);
    if (!known) return storeFailure();
    if (!*known) return fail(401, "token 无效或已过期");

    const auto ts = header(r, "X-Timestamp");
    std::int64_t t = 0;
    const bool digits = ts && !ts->empty() && ts->size() <= 18 &&
                        std::all_of(ts->begin(), ts->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::from_chars(ts->data(), ts->data() + ts->size(), t).ec != std::errc())
        return fail(401, "时间戳无效");
    if (t < r.now - s.config.window || t > r.now + s.config.window) return fail(401, "时间戳超出允许范围");

    const auto sig = header(r, "X-Signature");
    if (!sig || !isLowerHex(*sig, 64)) return fail(401, "签名无效");
    std::string signedText(*ts);
    signedText += '|';
    signedText += suffix;
    const auto mac = hmacSha256(*token, signedText);
    if (!mac) return fail(500, "无法校验签名");
    const std::string want = toHex(*mac);
    if (CRYPTO_memcmp(want.data(), sig->data(), want.size()) != 0) return fail(401, "签名无效");
    return std::nullopt;
}

ApiReply write(MarksService& s, const ApiRequest& r, std::string_view suffix) {
    if (r.method != "POST") return fail(405, "method not allowed", {{"Allow", "POST"}});
    if (r.body.size() > s.config.maxBody) return fail(413, "请求过大");
    purgeNow(s, r.now);
    if (auto refused = checkSigned(s, r, suffix)) return std::move(*refused);

    const auto body = parseStrings(r.body, {"name", "publisher"});
    if (!body) return fail(400, "请求格式错误");
    const std::string& name = (*body)["name"].get_ref<const std::string&>();
    const std::string& publisher = (*body)["publisher"].get_ref<const std::string&>();
    if (name.size() > s.config.maxField || publisher.size() > s.config.maxField) return fail(400, "名称过长");
    if (trim(name).empty()) return fail(400, "名称为空");
    const std::string ident = identOf(name, publisher);
    if (ident.empty()) return fail(500, "无法计算标识");

    // The body is not signed: one signature may carry one body, once.
    const auto bodyDigest = sha256(r.body);
    if (!bodyDigest) return fail(500, "无法校验请求");
    const auto sig = header(r, "X-Signature");
    const auto first = s.store.insertReplayOnce(std::string(*sig) + ":" + toHex(*bodyDigest),
                                                r.now + 2 * s.config.window, r.now);
    if (!first) return storeFailure();
    if (!*first) return fail(409, "重复的请求");

    std::lock_guard lock(s.writeMu);
    const auto done = suffix == "/mark" ? s.store.addMark({ident, name, publisher, r.now}) : s.store.removeMark(ident);
    if (!done) return storeFailure();
    if (!rebuildSnapshot(s)) return storeFailure();
    return ok();
}
}  // namespace

std::shared_ptr<const MarksSnapshot> buildSnapshot(const std::vector<StoredMark>& marks, std::int64_t version) {
    auto snap = std::make_shared<MarksSnapshot>();
    snap->version = version;
    std::string& out = snap->json;
    out.reserve(32 + marks.size() * 128);
    out += "{\"ok\":true,\"marks\":[";
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const StoredMark& m = marks[i];
        if (i) out += ',';
        // Appended piece by piece: no temporary strings for the 10,000th mark either.
        out += "{\"ident\":";
        out += jsonQuote(m.ident);
        out += ",\"name\":";
        out += jsonQuote(m.name);
        out += ",\"publisher\":";
        out += jsonQuote(m.publisher);
        out += ",\"at\":";
        out += std::to_string(m.at);
        out += '}';
    }
    out += "]}";
    const auto d = sha256(out);
    // Without a digest the ETag is left empty, which no If-None-Match can name.
    if (d) {
        snap->etag = '"';
        snap->etag.append(toHex(*d), 0, 32);
        snap->etag += '"';
    }
    return snap;
}

bool rebuildSnapshot(MarksService& s) {
    // The version first: a write landing between the two reads leaves a list newer than its
    // version, which the next refresh reads again, never a list older than its version.
    const auto version = s.store.marksVersion();
    if (!version) return false;
    const auto marks = s.store.listMarks();
    if (!marks) return false;
    s.snapshot.store(buildSnapshot(*marks, *version));
    return true;
}

bool refreshSnapshot(MarksService& s) {
    const auto version = s.store.marksVersion();
    if (!version) return false;
    const auto current = s.snapshot.load();
    if (current && current->version == *version) return true;
    std::lock_guard lock(s.writeMu);
    return rebuildSnapshot(s);
}

std::optional<std::string> seedMarks(MarksService& s, std::string_view text, std::int64_t now, int& added) {
    added = 0;
    const json list = json::parse(text.begin(), text.end(), nullptr, false);
    if (list.is_discarded() || !list.is_array()) return std::string("the seed file is not a JSON array");
    std::vector<StoredMark> marks;
    for (const json& m : list) {
        if (!m.is_object() || !m.contains("name") || !m["name"].is_string() ||
            (m.contains("publisher") && !m["publisher"].is_string()))
            return std::string("each seed entry needs a string \"name\" and an optional string \"publisher\"");
        const std::string name = m["name"];
        const std::string publisher = m.value("publisher", std::string());
        if (trim(name).empty() || name.size() > s.config.maxField || publisher.size() > s.config.maxField)
            return "seed entry with an empty or too long name: " + name;
        const std::string ident = identOf(name, publisher);
        if (ident.empty()) return std::string("cannot hash a seed entry");
        marks.push_back({ident, name, publisher, now});
    }
    std::lock_guard lock(s.writeMu);
    const auto existing = s.store.listMarks();
    if (!existing) return std::string("cannot read the marks");
    if (existing->empty()) {
        const auto n = s.store.addMarks(marks);
        if (!n) return std::string("cannot store the seed marks");
        added = static_cast<int>(*n);
    }
    if (!rebuildSnapshot(s)) return std::string("cannot read the marks");
    return std::nullopt;
}

std::int64_t lockoutSeconds(std::int64_t count, int freeAttempts, std::int64_t maxLockout) {
    if (count < freeAttempts) return 0;
    const std::int64_t doublings = std::min<std::int64_t>(count - freeAttempts + 1, 40);
    return std::min<std::int64_t>(std::int64_t{1} << doublings, maxLockout);
}

std::string clientAddress(const ServerConfig& config, const ApiRequest& r) {
    if (config.trustedProxy.empty() || r.peer != config.trustedProxy) return r.peer;
    const auto forwarded = header(r, "X-Forwarded-For");
    if (!forwarded) return r.peer;
    std::string_view last = *forwarded;
    if (const auto comma = last.rfind(','); comma != std::string_view::npos) last = last.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
    return last.empty() ? r.peer : std::string(last);
}

ApiReply handleRequest(MarksService& s, const ApiRequest& r) {
    if (r.path == kMarksPath) return getMarks(s, r);
    if (r.path == kAuthPath) return auth(s, r);
    if (r.path.starts_with(kPrefix)) {
        const std::string_view suffix = std::string_view(r.path).substr(kPrefix.size());
        if (suffix == "/mark" || suffix == "/unmark") return write(s, r, suffix);
    }
    return fail(404, "not found");
}
