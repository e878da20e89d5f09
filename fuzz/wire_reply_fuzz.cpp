// The marks service's reply decoders and what each client operation makes of a reply.
// The input is one control byte (status, transport and read failures) and the reply body.
// Properties:
//  - all three decoders agree with the record rules checked here on nlohmann's own parse:
//    a body that is not one JSON object is refused by all three; otherwise each field is
//    the exact key or else the first key equal without regard to case, null or missing
//    gives the empty value, and a value of another type (an "at" that is not a signed
//    64-bit integer) refuses the reply and leaves the record empty;
//  - decoded texts are valid UTF-8, and an accepted marks list written out again by
//    nlohmann (compact, ASCII-escaped, keys in other letter case) decodes to the same list;
//  - fetchOutcome, writeOutcome, authOutcome and refusesToken follow the client's rules.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "fuzz/fuzz_support.h"
#include "marks/wire.h"

using nlohmann::json;

namespace {
std::string_view body;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) { fuzz::fail("wire_reply", what, body, detail); }

// The value a record field reads: the exact key, else the first key (in the object's
// order) equal to it after lower-casing; null when there is none.
const json* lookup(const json& obj, const std::string& key) {
    if (auto it = obj.find(key); it != obj.end()) return &*it;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (toLower(it.key()) == key) return &*it;
    return nullptr;
}

// Each returns false when the value has the wrong type.
bool expectBool(const json& obj, const char* key, bool& out) {
    const json* v = lookup(obj, key);
    if (!v || v->is_null()) return true;
    if (!v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
}
bool expectText(const json& obj, const char* key, std::string& out) {
    const json* v = lookup(obj, key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}
bool expectAt(const json& obj, std::int64_t& out) {
    const json* v = lookup(obj, "at");
    if (!v || v->is_null()) return true;
    if (v->is_number_unsigned()) {
        if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = static_cast<std::int64_t>(v->get<std::uint64_t>());
        return true;
    }
    if (!v->is_number_integer()) return false;
    out = v->get<std::int64_t>();
    return true;
}

bool sameMarks(const std::vector<cloudMark>& a, const std::vector<cloudMark>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].Ident != b[k].Ident || a[k].Name != b[k].Name || a[k].Publisher != b[k].Publisher ||
            a[k].At != b[k].At)
            return false;
    return true;
}

std::string upper(const char* key) {
    std::string s(key);
    for (char& c : s) c = static_cast<char>(c - 32);
    return s;
}

// The marks list as a reply body again; mixed case keys when asked.
std::string reencode(const marksReply& r, bool otherCase, bool ascii) {
    auto k = [&](const char* key) { return otherCase ? upper(key) : std::string(key); };
    json marks = json::array();
    for (const auto& m : r.Marks)
        marks.push_back({{k("ident"), m.Ident}, {k("name"), m.Name}, {k("publisher"), m.Publisher}, {k("at"), m.At}});
    json obj = {{k("ok"), r.OK}, {k("marks"), std::move(marks)}};
    return obj.dump(-1, ' ', ascii);
}

void checkDecoders(bool& marksOk, marksReply& marks, bool& writeOk, writeReply& write, bool& authOk, authReply& auth) {
    marksOk = !decodeMarksReply(body, marks);
    writeOk = !decodeWriteReply(body, write);
    authOk = !decodeAuthReply(body, auth);

    const json j = json::parse(body.begin(), body.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        CHECK(!marksOk && !writeOk && !authOk, "a body that is not a JSON object was accepted");
        CHECK(!marks.OK && marks.Marks.empty(), "a refused marks reply left fields set");
        return;
    }

    // writeReply and authReply.
    writeReply w;
    const bool wOk = expectBool(j, "ok", w.OK) && expectText(j, "error", w.Error);
    CHECK(writeOk == wOk, writeOk ? "write reply accepted against the rules" : "write reply refused against the rules");
    if (wOk) CHECK(write.OK == w.OK && write.Error == w.Error, "write reply fields differ", write.Error);
    if (!wOk) CHECK(!write.OK && write.Error.empty(), "a refused write reply left fields set");
    authReply a;
    const bool aOk = expectBool(j, "ok", a.OK) && expectText(j, "token", a.Token) && expectText(j, "error", a.Error);
    CHECK(authOk == aOk, authOk ? "auth reply accepted against the rules" : "auth reply refused against the rules");
    if (aOk) CHECK(auth.OK == a.OK && auth.Token == a.Token && auth.Error == a.Error, "auth reply fields differ");
    if (!aOk) CHECK(!auth.OK && auth.Token.empty() && auth.Error.empty(), "a refused auth reply left fields set");

    // marksReply.
    marksReply m;
    bool mOk = expectBool(j, "ok", m.OK);
    if (const json* list = lookup(j, "marks"); mOk && list && !list->is_null()) {
        if (!list->is_array()) mOk = false;
        for (std::size_t k = 0; mOk && k < list->size(); ++k) {
            const json& e = (*list)[k];
            cloudMark cm;
            if (e.is_object()) {
                mOk = expectText(e, "ident", cm.Ident) && expectText(e, "name", cm.Name) &&
                      expectText(e, "publisher", cm.Publisher) && expectAt(e, cm.At);
            } else if (!e.is_null()) {
                mOk = false;
            }
            m.Marks.push_back(std::move(cm));
        }
    }
    CHECK(marksOk == mOk, marksOk ? "marks reply accepted against the rules" : "marks reply refused against the rules");
    if (!mOk) {
        CHECK(!marks.OK && marks.Marks.empty(), "a refused marks reply left fields set");
        return;
    }
    CHECK(marks.OK == m.OK && sameMarks(marks.Marks, m.Marks), "marks reply fields differ");
}

void checkTexts(const marksReply& marks, const writeReply& write, const authReply& auth) {
    for (const auto& m : marks.Marks)
        CHECK(fuzz::validUtf8(m.Ident) && fuzz::validUtf8(m.Name) && fuzz::validUtf8(m.Publisher),
                "a decoded mark is not UTF-8");
    CHECK(fuzz::validUtf8(write.Error) && fuzz::validUtf8(auth.Error) && fuzz::validUtf8(auth.Token),
            "a decoded text is not UTF-8");
}

void checkReencoded(const marksReply& marks) {
    for (int variant = 0; variant < 3; ++variant) {
        const std::string again = reencode(marks, variant == 1, variant == 2);
        marksReply back;
        CHECK(!decodeMarksReply(again, back), "a re-encoded marks list was refused", again);
        CHECK(back.OK == marks.OK && sameMarks(back.Marks, marks.Marks), "a re-encoded marks list changed", again);
    }
}

void checkOutcomes(unsigned char control, bool marksOk, const marksReply& marks, bool writeOk,
                   const writeReply& write, bool authOk, const authReply& auth) {
    static constexpr int kStatus[] = {200, 200, 200, 401, 500, 404, 0, 302};
    HttpReply r;
    r.status = kStatus[control & 7];
    if (control & 0x08) r.readError = "read failed";
    if ((control & 0x30) == 0x30) r.transportError = "transport failed";
    r.body = std::string(body);
    const std::string statusText = "服务器返回 " + std::to_string(r.status) + ": " + r.body;

    const FetchOutcome f = fetchOutcome(r);
    if (r.transportError) {
        CHECK(f.error == r.transportError && f.marks.empty(), "fetch: the transport error is not returned");
    } else if (r.readError) {
        CHECK(f.error == r.readError && f.marks.empty(), "fetch: the read error is not returned");
    } else if (!marksOk) {
        CHECK(f.error.has_value() && f.marks.empty(), "fetch: a refused reply gave no error");
    } else if (!marks.OK) {
        CHECK(f.error == std::string(kFetchNotOk) && f.marks.empty(), "fetch: ok=false is not the error");
    } else {
        CHECK(!f.error && sameMarks(f.marks, marks.Marks), "fetch: an accepted reply did not give its marks");
    }

    const WireError w = writeOutcome(r);
    if (r.transportError) {
        CHECK(w == r.transportError, "write: the transport error is not returned");
    } else if (r.status != 200) {
        CHECK(w == statusText, "write: the status error is not the status and body");
    } else if (!writeOk) {
        CHECK(w.has_value(), "write: a refused reply gave no error");
    } else {
        CHECK(write.OK ? !w : w == write.Error, "write: ok and error do not give the outcome");
    }
    const bool refused = refusesToken(w);
    if (!r.transportError && r.status == 401) CHECK(refused, "write: a 401 is not a refused token");
    // Only a 401, or a service whose own error text reads like one, refuses the token.
    if (refused && r.status != 401)
        CHECK(!r.transportError && r.status == 200 && writeOk && !write.OK && write.Error.starts_with("服务器返回 401: "),
                "write: a refused token without a 401");

    const TokenOutcome t = authOutcome(r);
    if (r.transportError) {
        CHECK(t.error == r.transportError && t.token.empty(), "auth: the transport error is not returned");
    } else if (r.status != 200) {
        CHECK(t.error == statusText && t.token.empty(), "auth: the status error is not the status and body");
    } else if (!authOk) {
        CHECK(t.error.has_value() && t.token.empty(), "auth: a refused reply gave no error");
    } else if (auth.OK && !auth.Token.empty()) {
        CHECK(!t.error && t.token == auth.Token, "auth: the token is not returned verbatim");
    } else {
        CHECK(t.error == auth.Error && t.token.empty(), "auth: a reply without a token is not its error");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned char control = data[0];
    body = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);

    bool marksOk, writeOk, authOk;
    marksReply marks;
    writeReply write;
    authReply auth;
    checkDecoders(marksOk, marks, writeOk, write, authOk, auth);
    checkTexts(marks, write, auth);
    if (marksOk) checkReencoded(marks);
    checkOutcomes(control, marksOk, marks, writeOk, write, authOk, auth);
    return 0;
}
