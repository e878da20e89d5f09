// The marks service's wire format: reply decoding, request bodies, the signature and what
// each operation makes of one HTTP exchange.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/sha256.h"
#include "marks/wire.h"

namespace {
// Sets only status and body; every other field keeps its default, so the outcome functions see an
// ordinary completed reply.
HttpReply reply(int status, std::string body) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}
// Only the transport error text is set, and status and body keep their defaults; each outcome
// below hands this text back unchanged.
HttpReply transportFailure(std::string text) {
    HttpReply r;
    r.transportError = std::move(text);
    return r;
}
// A full status and body plus a read error, as when the body broke off part-way. fetchOutcome
// reports the read error, while writeOutcome and authOutcome judge the bytes that arrived.
HttpReply cutShort(int status, std::string body) {
    HttpReply r = reply(status, std::move(body));
    r.readError = "read failed after some bytes";
    return r;
}
}  // namespace

// ---- decoding ----

TEST(DecodeMarksReply, ReadsTheRecordAndIgnoresOtherKeys) {
    marksReply r;
    // Unknown keys are skipped at the top level and inside a mark, even when they hold nested
    // arrays and objects. An empty ident and a negative at are kept as given.
    const auto e = decodeMarksReply(
        R"({"ok":true,"extra":[1,{"x":2}],"marks":[)"
        R"({"ident":"abc","name":"画图","publisher":"P","at":1700000000,"more":"x"},)"
        R"({"ident":"","name":"n2","publisher":"","at":-5}]})",
        r);
    ASSERT_FALSE(e) << *e;
    EXPECT_TRUE(r.OK);
    ASSERT_EQ(r.Marks.size(), 2u);
    EXPECT_EQ(r.Marks[0].Ident, "abc");
    EXPECT_EQ(r.Marks[0].Name, "画图");
    EXPECT_EQ(r.Marks[0].Publisher, "P");
    EXPECT_EQ(r.Marks[0].At, 1700000000);
    EXPECT_EQ(r.Marks[1].Name, "n2");
    EXPECT_EQ(r.Marks[1].At, -5);
}

TEST(DecodeMarksReply, KeysInOtherLetterCase) {
    marksReply r;
    // Keys match without regard to letter case, here all capitals or a leading capital for each
    // field.
    const auto e = decodeMarksReply(R"({"OK":true,"Marks":[{"IDENT":"i","Name":"n","PUBLISHER":"p","At":7}]})", r);
    ASSERT_FALSE(e) << *e;
    EXPECT_TRUE(r.OK);
    ASSERT_EQ(r.Marks.size(), 1u);
    EXPECT_EQ(r.Marks[0].Ident, "i");
    EXPECT_EQ(r.Marks[0].Name, "n");
    EXPECT_EQ(r.Marks[0].Publisher, "p");
    EXPECT_EQ(r.Marks[0].At, 7);
}

// The exact key wins over one that only matches without regard to case, in either order.
TEST(DecodeMarksReply, ExactKeyWinsOverOtherCase) {
    // Both orders are run, so neither the first nor the last key seen can explain the result; the
    // exact lower-case key decides.
    for (const char* body : {R"({"OK":false,"ok":true})", R"({"ok":true,"OK":false})"}) {
        marksReply r;
        ASSERT_FALSE(decodeMarksReply(body, r)) << body;
        EXPECT_TRUE(r.OK) << body;
    }
}

TEST(DecodeMarksReply, MissingAndNullLeaveEmptyValues) {
    // Absent keys, explicit nulls and an empty object inside the list all decode without error.
    // They give empty strings and an at of zero.
    const char* bodies[] = {
        R"({})",
        R"({"ok":null,"marks":null})",
        R"({"ok":true,"marks":[]})",
        R"({"ok":true,"marks":[{"ident":null,"name":null,"publisher":null,"at":null},{}]})",
    };
    for (const char* body : bodies) {
        marksReply r;
        const auto e = decodeMarksReply(body, r);
        ASSERT_FALSE(e) << body << ": " << *e;
        for (const auto& m : r.Marks) {
            EXPECT_EQ(m.Ident, "") << body;
            EXPECT_EQ(m.Name, "") << body;
            EXPECT_EQ(m.Publisher, "") << body;
            EXPECT_EQ(m.At, 0) << body;
        }
    }
    // Checked apart from the loop, whose body never runs for an empty list; ok true must still set
    // OK.
    marksReply r;
    ASSERT_FALSE(decodeMarksReply(R"({"ok":true,"marks":[]})", r));
    EXPECT_TRUE(r.OK);
    EXPECT_TRUE(r.Marks.empty());
}

TEST(DecodeMarksReply, AtMustBeASigned64BitInteger) {
    struct Case {
        const char* at;
        bool ok;
        std::int64_t want;
    };
    // The two ends of std::int64_t and one step past each. Any fraction, any exponent form (even
    // 1.0 or 1e3, whose values are whole), a quoted number, a boolean or an array is rejected.
    const Case cases[] = {
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"0", true, 0},
        {"9223372036854775808", false, 0},  // one above
        {"18446744073709551616", false, 0},
        {"-9223372036854775809", false, 0},
        {"1.5", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {"\"1700000000\"", false, 0},
        {"true", false, 0},
        {"[1]", false, 0},
    };
    for (const auto& c : cases) {
        // Splices the raw text of at into an otherwise valid body, so at is the only part that can
        // fail; for example 1e3 gives ...,"at":1e3}]}.
        const std::string body = std::string(R"({"ok":true,"marks":[{"name":"n","at":)") + c.at + "}]}";
        marksReply r;
        const auto e = decodeMarksReply(body, r);
        if (c.ok) {
            ASSERT_FALSE(e) << c.at << ": " << *e;
            ASSERT_EQ(r.Marks.size(), 1u);
            EXPECT_EQ(r.Marks[0].At, c.want) << c.at;
        } else {
            ASSERT_TRUE(e) << c.at;
            EXPECT_FALSE(e->empty()) << c.at;
            // A failed decoding never hands out part of the list.
            EXPECT_TRUE(r.Marks.empty()) << c.at;
            // OK is false too, although the body says true.
            EXPECT_FALSE(r.OK) << c.at;
        }
    }
}

TEST(DecodeReplies, WrongTypesAndBadBodiesAreErrors) {
    // Each body is a JSON object, but a known key has the wrong type: a string or number for ok,
    // an object or string for marks, a non-object element in marks, or a non-string field in a
    // mark.
    const char* marksBodies[] = {
        R"({"ok":"true","marks":[]})",
        R"({"ok":1})",
        R"({"ok":true,"marks":{}})",
        R"({"ok":true,"marks":"x"})",
        R"({"ok":true,"marks":[1]})",
        R"({"ok":true,"marks":[{"name":5}]})",
        R"({"ok":true,"marks":[{"ident":["a"]}]})",
        R"({"ok":true,"marks":[{"publisher":false}]})",
    };
    for (const char* body : marksBodies) {
        marksReply r;
        const auto e = decodeMarksReply(body, r);
        ASSERT_TRUE(e) << body;
        EXPECT_FALSE(e->empty()) << body;
    }
    // A wrong type for ok or error in a write reply, including a body with no ok at all but an
    // object for error.
    const char* writeBodies[] = {R"({"ok":"yes"})", R"({"ok":true,"error":1})", R"({"error":{}})"};
    for (const char* body : writeBodies) {
        writeReply r;
        EXPECT_TRUE(decodeWriteReply(body, r)) << body;
    }
    // A number or boolean token under either letter case, an array for error, and a number for ok.
    const char* authBodies[] = {R"({"ok":true,"token":123})", R"({"ok":true,"Token":true})",
                                R"({"ok":false,"error":[]})", R"({"ok":0})"};
    for (const char* body : authBodies) {
        authReply r;
        EXPECT_TRUE(decodeAuthReply(body, r)) << body;
    }
    // Not one JSON object: for every record.
    const char* notObjects[] = {
        "", "   ", "<html>502 Bad Gateway</html>", "ok", "[]", "[{\"ok\":true}]", "\"ok\"", "true", "null", "42",
        R"({"ok":true} x)", R"({"ok":true}{"ok":true})", R"({"ok":true)", R"({"ok":true,})", R"({'ok':true})",
    };
    for (const char* body : notObjects) {
        marksReply m;
        writeReply w;
        authReply a;
        EXPECT_TRUE(decodeMarksReply(body, m)) << body;
        EXPECT_TRUE(decodeWriteReply(body, w)) << body;
        EXPECT_TRUE(decodeAuthReply(body, a)) << body;
    }
}

TEST(DecodeReplies, WriteAndAuthRecords) {
    writeReply w;
    // Mixed-case keys beside an unknown nested object; the Chinese error text comes back byte for
    // byte.
    ASSERT_FALSE(decodeWriteReply(R"({"Ok":false,"ERROR":"签名错误","x":{"y":[]}})", w));
    EXPECT_FALSE(w.OK);
    EXPECT_EQ(w.Error, "签名错误");
    // w is reused, and Error ends empty: a null error replaces the text that the previous decode
    // stored.
    ASSERT_FALSE(decodeWriteReply(R"({"ok":true,"error":null})", w));
    EXPECT_TRUE(w.OK);
    EXPECT_EQ(w.Error, "");

    authReply a;
    ASSERT_FALSE(decodeAuthReply(R"({"ok":true,"Token":" t0k \n","error":""})", a));
    EXPECT_TRUE(a.OK);
    EXPECT_EQ(a.Token, " t0k \n");  // verbatim, not trimmed
    // a is reused, and Token ends empty: a reply with no token key does not keep the earlier
    // token.
    ASSERT_FALSE(decodeAuthReply(R"({"OK":false,"ERROR":"bad password"})", a));
    EXPECT_FALSE(a.OK);
    EXPECT_EQ(a.Token, "");
    EXPECT_EQ(a.Error, "bad password");
    // Whitespace around the value is fine: it is still one JSON value.
    ASSERT_FALSE(decodeAuthReply(" \r\n{ \"ok\" : true , \"token\" : \"x\" }\n", a));
    EXPECT_EQ(a.Token, "x");
}

// ---- request bodies ----

TEST(JsonQuote, Escapes) {
    struct Case {
        std::string in;
        const char* want;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain name 1.0", R"("plain name 1.0")"},
        {"a\"b", R"("a\"b")"},
        {"C:\\Program Files", R"("C:\\Program Files")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", R"("\u007f")"},
        {"a\u00a0b\u200bc\u3000d", R"("a\u00a0b\u200bc\u3000d")"},
        {"微信 – “测试”", "\"微信 – “测试”\""},
        {"x\U000E0001y", R"("x\udb40\udc01y")"},  // a format character above U+FFFF
        {"\U0001F600", "\"\U0001F600\""},         // a printable one is written as it comes
        {"<&>'/", R"("<&>'/")"},
        {"\xff", "\"\uFFFD\""},                   // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(jsonQuote(c.in), c.want) << c.in;
}

TEST(RequestBodies, ExactBytesAndRoundTrip) {
    // Field order is name then publisher, with no spaces between tokens.
    EXPECT_EQ(markBody("Tool \"X\"\t中文", "C:\\Vendor"),
              R"({"name":"Tool \"X\"\t中文","publisher":"C:\\Vendor"})");
    EXPECT_EQ(markBody("", ""), R"({"name":"","publisher":""})");
    // Spaces at both ends of the password are kept, not trimmed.
    EXPECT_EQ(authBody(" pass word "), R"({"password":" pass word "})");
    EXPECT_EQ(authBody("p\"\\\n"), R"({"password":"p\"\\\n"})");

    // Whatever goes in comes back unchanged through a standard JSON reader.
    const std::string name = std::string("nul\0", 4) + "\x01\x7f\u00a0\u3000\U000E0001\U0001F600\"\\/\b\f\r\n\t画图";
    const std::string publisher = "出版者 Ltd.";
    const auto parsed = nlohmann::json::parse(markBody(name, publisher));
    EXPECT_EQ(parsed.at("name").get<std::string>(), name);
    EXPECT_EQ(parsed.at("publisher").get<std::string>(), publisher);
    // Exactly two members, so nothing extra is added to the body.
    EXPECT_EQ(parsed.size(), 2u);
}

// ---- signature ----

TEST(RequestSignature, SignsTimestampBarAndSuffix) {
    // printf '%s' '1700000000|/mark' | openssl dgst -sha256 -hmac tok
    EXPECT_EQ(requestSignature("tok", "1700000000", "/mark"),
              "f7ad54cd2224238b0add9b9f894937e0e98064639934fcb24b856b34181c2740");
    // These hex strings are fixed expectations; the loop below checks the same relation against
    // hmacSha256 instead.
    EXPECT_EQ(requestSignature("tok", "1700000000", "/unmark"),
              "8f296d216b0690cff0f299545608ad8891c42a20b22dde17ab5e4e9c90ebe6e5");

    struct Case {
        std::string token, ts, suffix;
    };
    // An empty token, a UTF-8 token with spaces, and a 100-byte token longer than the 64-byte HMAC
    // block, which HMAC first hashes down; one timestamp has eleven digits.
    const Case cases[] = {{"tok", "1700000000", "/mark"},
                          {"管理员-token with spaces", "1712345678", "/unmark"},
                          {"", "0", "/mark"},
                          {std::string(100, 'k'), "99999999999", "/mark"}};
    for (const auto& c : cases) {
        // The expected MAC is built from the timestamp, a bar and the suffix, in that order, so
        // this pins the message layout and not only the hash.
        const auto mac = hmacSha256(c.token, c.ts + "|" + c.suffix);
        ASSERT_TRUE(mac);
        const std::string sig = requestSignature(c.token, c.ts, c.suffix);
        EXPECT_EQ(sig, toHex(*mac)) << c.token;
        // The 32 bytes of SHA-256 become 64 hex digits, all lower case.
        EXPECT_EQ(sig.size(), 64u);
        EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos) << sig;
    }
    // Same token, second and path: same signature; any of the three changed: another.
    EXPECT_EQ(requestSignature("t", "1", "/mark"), requestSignature("t", "1", "/mark"));
    EXPECT_NE(requestSignature("t", "1", "/mark"), requestSignature("t", "1", "/unmark"));
    EXPECT_NE(requestSignature("t", "1", "/mark"), requestSignature("t", "2", "/mark"));
    EXPECT_NE(requestSignature("t", "1", "/mark"), requestSignature("u", "1", "/mark"));
}

TEST(RequestSignature, EmptyWhenHashingFails) {
    // Hashing is switched back on before the check runs, so the later tests see working hashing.
    failHashingForTest(true);
    const std::string sig = requestSignature("tok", "1700000000", "/mark");
    failHashingForTest(false);
    EXPECT_EQ(sig, "");
}

// ---- outcomes, one per row of the failure table ----

TEST(FetchOutcome, EveryCase) {
    // Transport failure or time-out: the client's text.
    auto f = fetchOutcome(transportFailure("connection refused"));
    EXPECT_EQ(f.error, "connection refused");
    EXPECT_TRUE(f.marks.empty());

    // The status is not looked at.
    for (int status : {200, 500, 404, 302}) {
        // Even a 500, 404 or 302 with a good body yields its marks.
        f = fetchOutcome(reply(status, R"({"ok":true,"marks":[{"ident":"a","name":"n"}]})"));
        EXPECT_FALSE(f.error) << status;
        ASSERT_EQ(f.marks.size(), 1u) << status;
        EXPECT_EQ(f.marks[0].Ident, "a");
    }
    // Zero marks with ok true is a success (it empties the set).
    f = fetchOutcome(reply(200, R"({"ok":true,"marks":[]})"));
    EXPECT_FALSE(f.error);
    EXPECT_TRUE(f.marks.empty());
    // A reply with ok true and no marks key is also a success.
    f = fetchOutcome(reply(200, R"({"ok":true})"));
    EXPECT_FALSE(f.error);

    // ok false, with or without an error text: always the fixed text.
    for (const char* body : {R"({"ok":false})", R"({"ok":false,"error":"x","marks":[{"name":"n"}]})", "{}"}) {
        f = fetchOutcome(reply(200, body));
        EXPECT_EQ(f.error, kFetchNotOk) << body;
        EXPECT_TRUE(f.marks.empty()) << body;
    }
    // Pins the fixed text itself, not only the use of the constant.
    EXPECT_EQ(std::string(kFetchNotOk), "server returned ok=false");

    // Not JSON / wrong type: the decoder's text.
    marksReply dummy;
    f = fetchOutcome(reply(200, "<html>"));
    // Compared with the decoder's own result for the same body, so fetchOutcome passes the
    // decoder's message on without rewording it.
    EXPECT_EQ(f.error, decodeMarksReply("<html>", dummy));
    ASSERT_TRUE(f.error);
    f = fetchOutcome(reply(200, R"({"ok":true,"marks":[{"at":1.5}]})"));
    ASSERT_TRUE(f.error);
    // A wrong-typed at in a reply that is otherwise ok is a decoding error, kept apart from the
    // ok=false text.
    EXPECT_NE(*f.error, kFetchNotOk);
    EXPECT_TRUE(f.marks.empty());

    // A read failure midway is the error, even when what was read decodes.
    f = fetchOutcome(cutShort(200, R"({"ok":true,"marks":[]})"));
    EXPECT_EQ(f.error, "read failed after some bytes");
    EXPECT_TRUE(f.marks.empty());
}

TEST(WriteOutcome, EveryCase) {
    // The result is an optional error text; nullopt means the write succeeded.
    EXPECT_EQ(writeOutcome(transportFailure("timed out")), "timed out");
    EXPECT_EQ(writeOutcome(reply(200, R"({"ok":true})")), std::nullopt);
    // An error text next to ok true is ignored.
    EXPECT_EQ(writeOutcome(reply(200, R"({"OK":true,"error":"ignored"})")), std::nullopt);
    // ok false: exactly the reply's error text, which may be empty.
    EXPECT_EQ(writeOutcome(reply(200, R"({"ok":false,"error":"签名无效"})")), "签名无效");
    // With ok false and no error, or with no ok at all, the result is an empty string, which still
    // counts as failure because it is not nullopt.
    EXPECT_EQ(writeOutcome(reply(200, R"({"ok":false})")), "");
    EXPECT_EQ(writeOutcome(reply(200, R"({})")), "");
    // Any other status: code and the whole body, whatever the body says.
    EXPECT_EQ(writeOutcome(reply(500, R"({"ok":true,"marks":[]})")), "服务器返回 500: {\"ok\":true,\"marks\":[]}");
    EXPECT_EQ(writeOutcome(reply(401, "")), "服务器返回 401: ");
    EXPECT_EQ(writeOutcome(reply(201, R"({"ok":true})")), "服务器返回 201: {\"ok\":true}");
    // Not JSON at 200: the decoder's text.
    writeReply dummy;
    const auto e = writeOutcome(reply(200, "not json"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e, decodeWriteReply("not json", dummy));
    EXPECT_EQ(writeOutcome(reply(200, R"({"ok":"true"})")), decodeWriteReply(R"({"ok":"true"})", dummy));
    // A read failure is ignored: what was read is used.
    EXPECT_EQ(writeOutcome(cutShort(200, R"({"ok":true})")), std::nullopt);
    EXPECT_EQ(writeOutcome(cutShort(200, R"({"ok":false,"error":"e"})")), "e");
    EXPECT_EQ(writeOutcome(cutShort(503, "partial bo")), "服务器返回 503: partial bo");
    EXPECT_TRUE(writeOutcome(cutShort(200, R"({"ok":tr)")));
}

TEST(AuthOutcome, EveryCase) {
    auto t = authOutcome(transportFailure("refused"));
    EXPECT_EQ(t.error, "refused");
    EXPECT_EQ(t.token, "");
    t = authOutcome(reply(200, R"({"ok":true,"token":" abc\t"})"));
    EXPECT_FALSE(t.error);
    EXPECT_EQ(t.token, " abc\t");  // verbatim
    t = authOutcome(reply(200, R"({"OK":true,"Token":"T"})"));
    EXPECT_FALSE(t.error);
    EXPECT_EQ(t.token, "T");
    // ok true with an empty token: a failure with the reply's error text, often empty.
    t = authOutcome(reply(200, R"({"ok":true,"token":""})"));
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.token, "");
    t = authOutcome(reply(200, R"({"ok":true,"error":"no token today"})"));
    EXPECT_EQ(t.error, "no token today");
    // ok false: the reply's error text, and no token even when one came.
    t = authOutcome(reply(200, R"({"ok":false,"token":"leak","error":"密码错误"})"));
    EXPECT_EQ(t.error, "密码错误");
    EXPECT_EQ(t.token, "");
    t = authOutcome(reply(200, R"({"ok":false})"));
    EXPECT_EQ(t.error, "");
    // Other status.
    t = authOutcome(reply(403, R"({"ok":true,"token":"x"})"));
    EXPECT_EQ(t.error, "服务器返回 403: {\"ok\":true,\"token\":\"x\"}");
    EXPECT_EQ(t.token, "");
    // Decoding errors.
    authReply dummy;
    t = authOutcome(reply(200, "<html>"));
    ASSERT_TRUE(t.error);
    EXPECT_EQ(t.error, decodeAuthReply("<html>", dummy));
    // A non-string token is a decoding error and leaves no token behind.
    t = authOutcome(reply(200, R"({"ok":true,"token":5})"));
    ASSERT_TRUE(t.error);
    EXPECT_EQ(t.token, "");
    // A read failure is ignored.
    t = authOutcome(cutShort(200, R"({"ok":true,"token":"k"})"));
    EXPECT_FALSE(t.error);
    EXPECT_EQ(t.token, "k");
}
