// parseDisplayIcon, against its rule written out again here: trim; an index after the last
// comma (when that comma is not the first character and the trimmed rest is a decimal
// number that fits in 32 bits), else the whole text is the path with index 0; the path
// trimmed and stripped of quotes at both ends; nothing for an empty path; an .ico file by
// the extension of the last path element. Also: the path is a piece of the input without
// quotes at its ends, and "path",index written back parses to the same icon.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz/fuzz_support.h"
#include "inventory/icon_rules.h"

namespace {
std::string_view input;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) { fuzz::fail("display_icon", what, input, detail); }

// A decimal number with an optional sign, in 32 bits.
bool index32(std::string_view s, int& out) {
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        if (v <= 4294967296LL) v = v * 10 + (c - '0');  // leading zeros may be many
    }
    if (neg) v = -v;
    if (v < -2147483648LL || v > 2147483647LL) return false;
    out = static_cast<int>(v);
    return true;
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

std::optional<IconRef> expected(std::string_view value) {
    const std::string text = trim(value);
    if (text.empty()) return std::nullopt;
    IconRef ref;
    std::string path = text;
    const std::size_t comma = text.rfind(',');
    int index = 0;
    if (comma != std::string::npos && comma >= 1 && index32(trim(text.substr(comma + 1)), index)) {
        path = text.substr(0, comma);
        ref.index = index;
    }
    path = trim(path);
    std::size_t b = 0, e = path.size();
    while (b < e && path[b] == '"') ++b;
    while (e > b && path[e - 1] == '"') --e;
    if (b == e) return std::nullopt;
    ref.path = path.substr(b, e - b);
    const std::size_t slash = ref.path.find_last_of("\\/");
    const std::string last = slash == std::string::npos ? ref.path : ref.path.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    ref.isIcoFile = dot != std::string::npos && lowerAscii(last.substr(dot)) == ".ico";
    return ref;
}

void check(std::string_view value) {
    const auto got = parseDisplayIcon(value);
    const auto want = expected(value);
    CHECK(got.has_value() == want.has_value(), got ? "an icon where the rule gives none" : "no icon where the rule gives one");
    if (!got) return;
    CHECK(got->path == want->path, "the path differs from the rule", got->path);
    CHECK(got->index == want->index, "the index differs from the rule", std::to_string(got->index));
    CHECK(got->isIcoFile == want->isIcoFile, "the .ico decision differs from the rule", got->path);

    CHECK(!got->path.empty() && got->path.front() != '"' && got->path.back() != '"', "a path with quotes at its ends",
            got->path);
    CHECK(value.find(got->path) != std::string_view::npos, "the path is not a piece of the value", got->path);
    if (got->isIcoFile) CHECK(lowerAscii(got->path).ends_with(".ico"), "an .ico file not named .ico", got->path);

    // Written back with quotes and the index, the same icon.
    const std::string again = "\"" + got->path + "\"," + std::to_string(got->index);
    const auto back = parseDisplayIcon(again);
    CHECK(back && back->path == got->path && back->index == got->index && back->isIcoFile == got->isIcoFile,
            "\"path\",index does not parse back", again);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    input = std::string_view(reinterpret_cast<const char*>(data), size);
    check(input);
    return 0;
}
