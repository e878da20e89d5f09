// normName and namesMatch, with the path rules that decide which folders are protected.
// Properties:
//  - normName gives valid UTF-8 made of words of a-z, 0-9 and code points from U+4E00 up,
//    joined by single spaces; it is idempotent, ignores letter case, and a space between
//    two texts normalises to the two results joined by a space;
//  - namesMatch follows its rule written out again here (substring for a normalised
//    candidate of 4 bytes or more, else a shared word of 5 bytes or more), depends only on
//    the normalised names, and a name matches itself exactly when it normalises to at
//    least 4 bytes;
//  - cleanPath is idempotent and leaves no "." or ".." in a path rooted at a drive, and
//    isGenericDir does not change with separators doubled or added at the end.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "fuzz/fuzz_support.h"
#include "residue/names.h"

namespace {
std::string_view input;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) { fuzz::fail("names", what, input, detail); }

std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find(' ', start);
        if (end == std::string_view::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

void checkNorm(std::string_view name, const std::string& n) {
    CHECK(fuzz::validUtf8(n), "normName is not UTF-8", n);
    CHECK(n.empty() || (n.front() != ' ' && n.back() != ' ' && n.find("  ") == std::string::npos),
            "normName has stray spaces", n);
    for (std::size_t i = 0; i < n.size();) {
        const char32_t cp = nextCodePoint(n, i);
        CHECK(cp == ' ' || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp >= 0x4E00,
                "normName kept a separator", n);
    }
    CHECK(normName(n) == n, "normName is not idempotent", n);
    CHECK(normName(toLower(name)) == n, "normName depends on letter case", n);
}

bool expectedMatch(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a.size() >= 4 && (b.find(a) != std::string::npos || a.find(b) != std::string::npos)) return true;
    for (std::string_view x : split(a))
        for (std::string_view y : split(b))
            if (x.size() >= 5 && x == y) return true;
    return false;
}

void checkPath(std::string_view path) {
    const std::string c = cleanPath(path);
    CHECK(cleanPath(c) == c, "cleanPath is not idempotent", c);
    CHECK(c.find('/') == std::string::npos, "cleanPath left a slash", c);
    CHECK(c.size() <= 1 || c.find("\\\\", 1) == std::string::npos, "cleanPath left a doubled separator", c);
    // A path rooted at a drive has climbed as far as it can (a UNC prefix is kept as written).
    if (isAbsolutePath(c) && c.size() >= 2 && c[1] == ':') {
        const std::string wrapped = "\\" + c + "\\";
        CHECK(wrapped.find("\\.\\") == std::string::npos && wrapped.find("\\..\\") == std::string::npos,
                "a rooted clean path holds . or ..", c);
    }
    const bool generic = isGenericDir(path);
    CHECK(isGenericDir(std::string(path) + "\\") == generic, "isGenericDir changes with a trailing separator", c);
    CHECK(isGenericDir(c) == generic, "isGenericDir changes when the path is cleaned", c);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool env = [] {
        setenv("windir", "C:\\Windows", 1);
        return true;
    }();
    (void)env;
    input = std::string_view(reinterpret_cast<const char*>(data), size);
    fuzz::Reader r(data, size);
    const std::string_view candidate = r.text();
    const std::string_view name = r.rest;

    const std::string a = normName(candidate);
    const std::string b = normName(name);
    checkNorm(candidate, a);
    checkNorm(name, b);
    const std::string joined = normName(std::string(candidate) + " " + std::string(name));
    CHECK(joined == (a.empty() ? b : b.empty() ? a : a + " " + b), "normName of two texts is not the two joined",
            joined);

    const bool match = namesMatch(candidate, name);
    CHECK(match == expectedMatch(a, b), "namesMatch differs from its rule", a + "|" + b);
    CHECK(namesMatch(a, b) == match, "namesMatch depends on more than the normalised names", a + "|" + b);
    CHECK(namesMatch(name, name) == (b.size() >= 4), "a name does not match itself", b);

    checkPath(candidate);
    checkPath(name);
    return 0;
}
