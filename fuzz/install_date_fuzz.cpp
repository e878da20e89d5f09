// formatInstallDate: the display form is empty or "Y/M/D" with the year 1990-2100, the
// month 1-12 and the day 1-31 written without leading zeros, and it agrees with the rule
// written out again here from scratch: eight bytes after trimming, each field a decimal
// number with an optional sign.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "inventory/install_date.h"

namespace {
[[noreturn]] void fail(const char* what, std::string_view in, const std::string& out) {
    std::fprintf(stderr, "install_date: %s\n  input  [%.*s]\n  output [%s]\n", what, static_cast<int>(in.size()),
                 in.data(), out.c_str());
    std::abort();
}

// -1 when the field is not a signed decimal number.
long field(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return -1;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return neg ? -v : v;
}

std::string expected(std::string_view raw) {
    const std::string t = trim(raw);
    if (t.size() != 8) return {};
    const std::string_view v(t);
    const long y = field(v.substr(0, 4)), m = field(v.substr(4, 2)), d = field(v.substr(6, 2));
    if (y < 1990 || y > 2100 || m < 1 || m > 12 || d < 1 || d > 31) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld/%ld/%ld", y, m, d);
    return buf;
}

// "YYYY/M/D" with no leading zero in month and day.
bool wellFormed(const std::string& s) {
    const std::size_t a = s.find('/'), b = s.rfind('/');
    if (a != 4 || b == a || b - a - 1 < 1 || b - a - 1 > 2 || s.size() - b - 1 < 1 || s.size() - b - 1 > 2) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != a && i != b && (s[i] < '0' || s[i] > '9')) return false;
    return s[a + 1] != '0' && s[b + 1] != '0';
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string out = formatInstallDate(in);
    if (out != expected(in)) fail("differs from the rule", in, out);
    if (out.empty()) return 0;
    if (!wellFormed(out)) fail("not Y/M/D", in, out);
    // The display form is stable: the digits it shows are the date it read.
    const std::string y = out.substr(0, 4);
    const std::string m = out.substr(5, out.find('/', 5) - 5);
    const std::string d = out.substr(out.rfind('/') + 1);
    const std::string again = formatInstallDate(y + (m.size() == 1 ? "0" : "") + m + (d.size() == 1 ? "0" : "") + d);
    if (again != out) fail("the shown date does not read back", in, out);
    return 0;
}
