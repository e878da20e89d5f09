/*
 * Decodes the service's JSON replies with nlohmann::json in non-throwing mode, builds request
 * bodies and the HMAC signature, and maps an HttpReply to each operation's outcome. Keys are found
 * through field, which falls back to a case-insensitive match. Values pass through a Decoder that
 * keeps only the first type error, and any error resets the whole record to empty. The outcome
 * functions check transport failure first, then the status or read error, then decoding, then the
 * reply's ok flag.
 */
#include "marks/wire.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"

using nlohmann::json;

namespace {
// The value for a record key: the exact key if present, else the first key equal to it
// without regard to letter case; null when neither is there.
const json* field(const json& obj, std::string_view key) {
    // The exact key is tried first, so an object holding both "ok" and "OK" resolves to "ok"; only
    // after that does the scan take the first case-insensitive hit.
    if (auto it = obj.find(std::string(key)); it != obj.end()) return &*it;
    const std::string want = toLower(key);
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (toLower(it.key()) == want) return &*it;
    return nullptr;
}

struct Decoder {
    WireError error;

    void fail(std::string_view key, std::string_view want) {
        // Only the first failure is kept; later fields still decode, but the message names the
        // first bad key, e.g. json: "at" is not an integer.
        if (!error) error = "json: \"" + std::string(key) + "\" is not " + std::string(want);
    }
    void boolean(const json& obj, std::string_view key, bool& out) {
        const json* v = field(obj, key);
        if (!v || v->is_null()) return;
        if (!v->is_boolean()) return fail(key, "a boolean");
        out = v->get<bool>();
    }
    void text(const json& obj, std::string_view key, std::string& out) {
        const json* v = field(obj, key);
        if (!v || v->is_null()) return;
        if (!v->is_string()) return fail(key, "a string");
        out = v->get_ref<const std::string&>();
    }
    void int64(const json& obj, std::string_view key, std::int64_t& out) {
        const json* v = field(obj, key);
        if (!v || v->is_null()) return;
        // Signed integers are read directly; unsigned values above INT64_MAX, e.g.
        // 9223372036854775808, are refused instead of wrapping to a negative.
        if (v->is_number_integer() && !v->is_number_unsigned()) {
            out = v->get<std::int64_t>();
        } else if (v->is_number_unsigned()) {
            const auto u = v->get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return fail(key, "a signed 64-bit integer");
            out = static_cast<std::int64_t>(u);
        } else {
            fail(key, "an integer");  // fractions, exponents, strings, ...
        }
    }
};

// Parses one JSON object; the error says why not.
WireError parseObject(std::string_view body, json& out) {
    // With exceptions off, malformed input yields a discarded value instead of throwing.
    out = json::parse(body.begin(), body.end(), nullptr, false);
    if (out.is_discarded()) return std::string("json: the reply is not valid JSON");
    if (!out.is_object()) return std::string("json: the reply is not a JSON object");
    return std::nullopt;
}
}  // namespace

WireError decodeMarksReply(std::string_view body, marksReply& out) {
    out = {};
    json obj;
    if (auto e = parseObject(body, obj)) return e;
    Decoder d;
    d.boolean(obj, "ok", out.OK);
    if (const json* marks = field(obj, "marks"); marks && !marks->is_null()) {
        // Every refusal leaves the record empty, these two included.
        if (!marks->is_array()) {
            out = {};
            return std::string("json: \"marks\" is not a list");
        }
        // A null element still appends an empty cloudMark, so the list keeps one entry per
        // element.
        for (const json& m : *marks) {
            cloudMark cm;
            if (m.is_object()) {
                d.text(m, "ident", cm.Ident);
                d.text(m, "name", cm.Name);
                d.text(m, "publisher", cm.Publisher);
                d.int64(m, "at", cm.At);
            } else if (!m.is_null()) {
                out = {};
                return std::string("json: an element of \"marks\" is not an object");
            }
            out.Marks.push_back(std::move(cm));
        }
    }
    // A type error in any element empties the whole reply, including the marks already appended.
    if (d.error) out = {};
    return d.error;
}

WireError decodeWriteReply(std::string_view body, writeReply& out) {
    out = {};
    json obj;
    if (auto e = parseObject(body, obj)) return e;
    Decoder d;
    d.boolean(obj, "ok", out.OK);
    d.text(obj, "error", out.Error);
    if (d.error) out = {};
    return d.error;
}

WireError decodeAuthReply(std::string_view body, authReply& out) {
    out = {};
    json obj;
    if (auto e = parseObject(body, obj)) return e;
    Decoder d;
    d.boolean(obj, "ok", out.OK);
    d.text(obj, "token", out.Token);
    d.text(obj, "error", out.Error);
    if (d.error) out = {};
    return d.error;
}

std::string markBody(std::string_view name, std::string_view publisher) {
    return "{\"name\":" + jsonQuote(name) + ",\"publisher\":" + jsonQuote(publisher) + "}";
}

std::string authBody(std::string_view password) { return "{\"password\":" + jsonQuote(password) + "}"; }

// E.g. timestamp "100" and suffix "/mark" sign "100|/mark"; a failed HMAC gives an empty string,
// which cloudWrite refuses to send.
std::string requestSignature(std::string_view token, std::string_view timestamp, std::string_view suffix) {
    std::string signedText(timestamp);
    signedText += '|';
    signedText += suffix;
    const auto mac = hmacSha256(token, signedText);
    return mac ? toHex(*mac) : std::string();
}

namespace {
std::string statusError(const HttpReply& r) { return "服务器返回 " + std::to_string(r.status) + ": " + r.body; }
}  // namespace

// Relies on the exact prefix that statusError builds, so the two texts must change together.
bool refusesToken(const WireError& error) { return error && error->starts_with("服务器返回 401: "); }

FetchOutcome fetchOutcome(const HttpReply& r) {
    if (r.transportError) return {{}, r.transportError};
    if (r.readError) return {{}, r.readError};
    marksReply reply;
    if (auto e = decodeMarksReply(r.body, reply)) return {{}, e};
    // The status is ignored here: a non-200 reply whose body decodes with ok=true still succeeds,
    // while a body that does not decode reports the decoding error.
    if (!reply.OK) return {{}, std::string(kFetchNotOk)};
    return {std::move(reply.Marks), std::nullopt};
}

WireError writeOutcome(const HttpReply& r) {
    if (r.transportError) return r.transportError;
    if (r.status != 200) return statusError(r);
    writeReply reply;
    if (auto e = decodeWriteReply(r.body, reply)) return e;
    // Returns the service's own error text even when it is empty; an empty text still counts as
    // failure because the optional holds a value.
    if (!reply.OK) return reply.Error;
    return std::nullopt;
}

TokenOutcome authOutcome(const HttpReply& r) {
    if (r.transportError) return {{}, r.transportError};
    if (r.status != 200) return {{}, statusError(r)};
    authReply reply;
    if (auto e = decodeAuthReply(r.body, reply)) return {{}, e};
    // ok=true without a token is refused as well, with whatever error text came back.
    if (!reply.OK || reply.Token.empty()) return {{}, reply.Error};
    return {reply.Token, std::nullopt};
}
