// The request bodies and the signature. From texts taken out of the input:
//  - markBody and authBody are exactly {"name":...,"publisher":...} and {"password":...}
//    with no white space, valid UTF-8 and valid JSON that nlohmann decodes back to the
//    texts (bytes that are not UTF-8 come back as U+FFFD, one per byte);
//  - inside the strings only printable characters stand as they are: every other code
//    point is an escape, the five short ones for \b \f \n \r \t, else \u with four
//    lowercase hex digits, so no control character or invisible space reaches the wire;
//  - requestSignature is the HMAC-SHA256 of "<timestamp>|<suffix>" keyed with the token,
//    as OpenSSL computes it, in 64 lowercase hex characters.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/text.h"
#include "fuzz/fuzz_support.h"
#include "marks/wire.h"

using nlohmann::json;

namespace {
std::string_view input;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) { fuzz::fail("wire_body", what, input, detail); }

bool lowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// One JSON string value as jsonQuote writes it, from quote to quote, checked character by
// character; returns the index after the closing quote, or npos.
std::size_t checkString(std::string_view body, std::size_t at) {
    CHECK(at < body.size() && body[at] == '"', "a string does not start with a quote", body);
    std::size_t i = at + 1;
    while (i < body.size() && body[i] != '"') {
        if (body[i] == '\\') {
            CHECK(i + 1 < body.size(), "an escape is cut short", body);
            const char e = body[i + 1];
            if (e == 'u') {
                CHECK(i + 6 <= body.size(), "a \\u escape is cut short", body);
                for (std::size_t k = i + 2; k < i + 6; ++k) CHECK(lowerHex(body[k]), "a \\u escape is not lowercase hex", body);
                const unsigned v = std::stoul(std::string(body.substr(i + 2, 4)), nullptr, 16);
                CHECK(v != '\b' && v != '\f' && v != '\n' && v != '\r' && v != '\t' && v != '"' && v != '\\',
                        "a character with a short escape written as \\u", body);
                CHECK((v >= 0xD800 && v <= 0xDFFF) || !isPrintable(v), "a printable character escaped", body);
                i += 6;
            } else {
                CHECK(e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't',
                        "an unknown escape", body);
                i += 2;
            }
            continue;
        }
        const std::size_t before = i;
        const char32_t cp = nextCodePoint(body, i);
        CHECK(isPrintable(cp), "a character that is not printable stands unescaped", body.substr(before));
    }
    CHECK(i < body.size(), "a string has no closing quote", body);
    return i + 1;
}

std::string decodedText(const json& obj, const char* key) {
    CHECK(obj.is_object() && obj.contains(key) && obj[key].is_string(), "a body lacks its text", obj.dump());
    return obj[key].get<std::string>();
}

void checkBody(const std::string& body, std::string_view k1, std::string_view v1, std::string_view k2 = {},
               std::string_view v2 = {}) {
    CHECK(fuzz::validUtf8(body), "a body is not UTF-8", body);
    // The exact shape: {"k1":"...","k2":"..."} with no white space between the parts.
    std::size_t i = 0;
    const std::string open = "{\"" + std::string(k1) + "\":";
    CHECK(body.starts_with(open), "a body does not open with its first key", body);
    i = checkString(body, open.size());
    if (!k2.empty()) {
        const std::string next = ",\"" + std::string(k2) + "\":";
        CHECK(body.compare(i, next.size(), next) == 0, "the second key does not follow the first text", body);
        i = checkString(body, i + next.size());
    }
    CHECK(i + 1 == body.size() && body[i] == '}', "a body does not end after its texts", body);

    const json j = json::parse(body, nullptr, false);
    CHECK(!j.is_discarded(), "a body is not JSON", body);
    CHECK(j.size() == (k2.empty() ? 1u : 2u), "a body has other keys", body);
    CHECK(decodedText(j, std::string(k1).c_str()) == fuzz::repaired(v1), "a text does not decode back", body);
    if (!k2.empty())
        CHECK(decodedText(j, std::string(k2).c_str()) == fuzz::repaired(v2), "a text does not decode back", body);
}

void checkSignature(std::string_view token, std::string_view timestamp, std::string_view suffix) {
    const std::string sig = requestSignature(token, timestamp, suffix);
    CHECK(sig.size() == 64, "the signature is not 64 characters", sig);
    for (char c : sig) CHECK(lowerHex(c), "the signature is not lowercase hex", sig);
    const std::string msg = std::string(timestamp) + "|" + std::string(suffix);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    static const unsigned char kEmpty = 0;
    HMAC(EVP_sha256(), token.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(token.data()),
         static_cast<int>(token.size()), reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), mac, &n);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string want;
    for (unsigned k = 0; k < n; ++k) {
        want += kDigits[mac[k] >> 4];
        want += kDigits[mac[k] & 15];
    }
    CHECK(sig == want, "the signature is not HMAC-SHA256 of timestamp|suffix", want);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    input = std::string_view(reinterpret_cast<const char*>(data), size);
    fuzz::Reader r(data, size);
    const std::string_view name = r.text();
    const std::string_view publisher = r.text();
    const std::string_view password = r.rest;

    checkBody(markBody(name, publisher), "name", name, "publisher", publisher);
    checkBody(authBody(password), "password", password);
    // Token, timestamp and suffix from the same texts: only the composition is under test.
    checkSignature(password, name, publisher);
    return 0;
}
