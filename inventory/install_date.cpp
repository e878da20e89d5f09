#include "inventory/install_date.h"

#include <optional>

#include "base/text.h"

namespace {
// A decimal integer with an optional leading sign and at least one digit. The fields are
// at most four bytes, so there is no overflow to guard against.
std::optional<int> parseDecimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}
}  // namespace

std::string formatInstallDate(std::string_view raw) {
    const std::string s = trim(raw);
    if (s.size() != 8) return {};
    const std::string_view v(s);
    const auto year = parseDecimal(v.substr(0, 4));
    const auto month = parseDecimal(v.substr(4, 2));
    const auto day = parseDecimal(v.substr(6, 2));
    if (!year || !month || !day) return {};
    if (*year < 1990 || *year > 2100 || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return {};
    return std::to_string(*year) + "/" + std::to_string(*month) + "/" + std::to_string(*day);
}
