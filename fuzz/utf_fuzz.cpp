// The text module: UTF-8 <-> UTF-16, code point decoding, lower-casing and trimming.
// The input is read both as UTF-8 and as little-endian UTF-16 units. Properties:
//  - utf8ToUtf16 then utf16ToUtf8 gives the input back when it is valid UTF-8 (up to the
//    first NUL, where the UTF-16 side stops), and otherwise exactly the input with one
//    U+FFFD per byte that does not start a well-formed sequence (checked against a
//    decoder written independently in fuzz_support.h);
//  - utf16ToUtf8 then utf8ToUtf16 gives the units back when they are valid UTF-16, and
//    otherwise the units with every unpaired surrogate replaced by U+FFFD; the UTF-16 side
//    is read from a buffer of exactly its length, so AddressSanitizer sees any overread;
//  - nextCodePoint walks valid UTF-8 in steps that match the sequences, and reads every
//    byte that does not start one as U+FFFD of one byte;
//  - toLower and trim keep valid UTF-8 valid; toLower maps each code point by
//    lowerCodePoint, keeps the count of code points, and is idempotent; trim returns the
//    middle of the text between white space, which it removes only at the ends;
//  - u16 is null exactly for a text holding a NUL.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz/fuzz_support.h"

namespace {
std::string_view input;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) { fuzz::fail("utf", what, input, detail); }

std::string cutAtNul(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

void checkUtf8(std::string_view s) {
    const bool valid = fuzz::validUtf8(s);
    const std::u16string w = utf8ToUtf16(s);
    const std::string back = utf16ToUtf8(w);
    CHECK(fuzz::validUtf8(back), "utf16ToUtf8 gave invalid UTF-8", back);
    const std::string want = cutAtNul(fuzz::repaired(s));
    CHECK(back == want, valid ? "valid UTF-8 does not round-trip" : "invalid UTF-8 not repaired byte by byte", back);
    // No unpaired surrogate on the UTF-16 side.
    for (std::size_t k = 0; k < w.size(); ++k) {
        if (w[k] >= 0xD800 && w[k] <= 0xDBFF) {
            CHECK(k + 1 < w.size() && w[k + 1] >= 0xDC00 && w[k + 1] <= 0xDFFF, "utf8ToUtf16 left a high surrogate");
            ++k;
        } else {
            CHECK(!(w[k] >= 0xDC00 && w[k] <= 0xDFFF), "utf8ToUtf16 left a low surrogate");
        }
    }

    // nextCodePoint steps.
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        const std::size_t len = fuzz::validSequenceAt(s, at);
        const char32_t cp = nextCodePoint(s, i);
        if (len == 0) {
            CHECK(cp == 0xFFFD && i == at + 1, "an invalid byte does not read as one U+FFFD", s.substr(at));
        } else {
            CHECK(i == at + len, "a sequence read with the wrong length", s.substr(at));
            std::string again;
            appendUtf8(again, cp);
            CHECK(again == s.substr(at, len), "a code point does not encode back to its bytes", s.substr(at));
        }
    }

    const std::string lower = toLower(s);
    CHECK(toLower(lower) == lower, "toLower is not idempotent", lower);
    if (valid) {
        CHECK(fuzz::validUtf8(lower), "toLower made valid UTF-8 invalid", lower);
        std::size_t i = 0, j = 0;
        while (i < s.size() && j < lower.size()) {
            const char32_t a = nextCodePoint(s, i);
            const char32_t b = nextCodePoint(lower, j);
            CHECK(b == lowerCodePoint(a), "toLower does not map by lowerCodePoint", lower);
            CHECK(lowerCodePoint(b) == b, "a lower-case code point lowers further", lower);
        }
        CHECK(i == s.size() && j == lower.size(), "toLower changed the number of code points", lower);
    }

    const std::string t = trim(s);
    if (valid) CHECK(fuzz::validUtf8(t), "trim made valid UTF-8 invalid", t);
    if (!t.empty()) {
        // The piece starts after the white space in front, code point by code point.
        std::size_t at = 0;
        for (std::size_t i = 0; i < s.size(); at = i)
            if (!isWhiteSpace(nextCodePoint(s, i))) break;
        CHECK(s.substr(at, t.size()) == t, "trim is not the text after the white space in front", t);
        for (std::size_t i = at + t.size(); i < s.size();)
            CHECK(isWhiteSpace(nextCodePoint(s, i)), "trim removed more than white space at the end", t);
        std::size_t i = 0;
        CHECK(!isWhiteSpace(nextCodePoint(t, i)), "trim left white space in front", t);
        CHECK(trim(t) == t, "trim is not idempotent", t);
    } else {
        for (std::size_t i = 0; i < s.size();)
            CHECK(isWhiteSpace(nextCodePoint(s, i)), "trim emptied a text that is not all white space");
    }

    const WideText wt = u16(s);
    const bool hasNul = s.find('\0') != std::string_view::npos;
    CHECK(wt.null == hasNul && (wt.get() == nullptr) == hasNul, "u16 and NUL disagree");
    if (!hasNul) CHECK(wt.buf == w, "u16 differs from utf8ToUtf16");
}

void checkUtf16(const std::uint8_t* data, std::size_t size) {
    const std::size_t n = size / 2;
    // Exactly n units on the heap, so reading one unit too far is caught.
    std::unique_ptr<char16_t[]> units(new char16_t[n ? n : 1]);
    for (std::size_t k = 0; k < n; ++k)
        units[k] = static_cast<char16_t>(data[2 * k] | (data[2 * k + 1] << 8));
    const std::string s = utf16ToUtf8(units.get(), n);
    CHECK(fuzz::validUtf8(s), "utf16ToUtf8 gave invalid UTF-8", s);

    // The units up to the first NUL, with unpaired surrogates as U+FFFD.
    std::u16string want;
    for (std::size_t k = 0; k < n && units[k] != 0; ++k) {
        const char16_t u = units[k];
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
            want += u;
            want += units[++k];
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            want += char16_t(0xFFFD);
        } else {
            want += u;
        }
    }
    CHECK(utf8ToUtf16(s) == want, "UTF-16 does not round-trip through UTF-8", s);
    CHECK(utf16ToUtf8(nullptr, n).empty(), "a null UTF-16 pointer gave text");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    input = std::string_view(reinterpret_cast<const char*>(data), size);
    checkUtf8(input);
    checkUtf16(data, size);
    return 0;
}
