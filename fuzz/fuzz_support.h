// Helpers shared by the fuzz targets: stopping with a readable message when a property
// fails, a UTF-8 check written independently of base/text, and splitting one fuzz input
// into several strings.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Printable ASCII as it is, everything else as \xNN, so the message shows every byte (of
// the first 300; the whole input is in the file that failed).
inline std::string shown(std::string_view s) {
    std::string out;
    const bool cut = s.size() > 300;
    if (cut) s = s.substr(0, 300);
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    if (cut) out += "...";
    return out;
}

// Stops the process: libFuzzer saves the input, the replay test fails.
[[noreturn]] inline void fail(const char* target, const char* what, std::string_view a = {},
                              std::string_view b = {}) {
    std::fprintf(stderr, "%s: %s\n  [%s]\n  [%s]\n", target, what, shown(a).c_str(), shown(b).c_str());
    std::abort();
}

}  // namespace fuzz

// Stops with fail(what, detail...) when the property does not hold. A macro, so the detail
// (often a string built for the message) is only computed when it is shown.
#define CHECK(ok, ...)              \
    do {                            \
        if (!(ok)) fail(__VA_ARGS__); \
    } while (0)

namespace fuzz {

// Well-formed UTF-8 (Unicode's table of well-formed byte sequences): no overlong forms,
// no surrogates, nothing above U+10FFFF, nothing cut short.
inline std::size_t validSequenceAt(std::string_view s, std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = at(i);
    const std::size_t left = s.size() - i;
    auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < left && at(i + k) >= lo && at(i + k) <= hi;
    };
    if (b0 <= 0x7F) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

inline bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = validSequenceAt(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The text with every byte that does not start a well-formed sequence replaced by U+FFFD,
// one replacement per byte.
inline std::string repaired(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = validSequenceAt(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Takes a fuzz input apart: single bytes for choices, and strings whose length comes from
// one byte, so the fuzzer can move the boundaries as easily as the contents.
struct Reader {
    std::string_view rest;
    Reader(const std::uint8_t* data, std::size_t size) : rest(reinterpret_cast<const char*>(data), size) {}
    unsigned char byte() {
        if (rest.empty()) return 0;
        const auto b = static_cast<unsigned char>(rest[0]);
        rest.remove_prefix(1);
        return b;
    }
    // A string of at most 255 bytes, its length given by the next byte.
    std::string_view text() {
        const std::size_t want = byte();  // before rest.size(): argument order is unspecified
        const std::size_t n = std::min(want, rest.size());
        const std::string_view s = rest.substr(0, n);
        rest.remove_prefix(n);
        return s;
    }
};

}  // namespace fuzz
