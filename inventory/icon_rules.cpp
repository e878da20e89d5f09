#include "inventory/icon_rules.h"

#include <algorithm>
#include <climits>

#include "base/text.h"

namespace {
// A decimal integer with an optional sign that fits in 32 bits, and nothing else.
std::optional<int> parseIndex(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return std::nullopt;
    return static_cast<int>(v);
}
}  // namespace

std::optional<IconRef> parseDisplayIcon(std::string_view value) {
    const std::string text = trim(value);
    if (text.empty()) return std::nullopt;
    IconRef ref;
    std::string path = text;
    const std::size_t comma = text.rfind(',');
    if (comma != std::string::npos && comma > 0) {
        if (const auto index = parseIndex(trim(std::string_view(text).substr(comma + 1)))) {
            path = text.substr(0, comma);
            ref.index = *index;
        }
    }
    path = trim(path);
    const std::size_t first = path.find_first_not_of('"');
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = path.find_last_not_of('"');
    ref.path = path.substr(first, last - first + 1);
    const std::size_t sep = ref.path.find_last_of("\\/");
    const std::size_t dot = ref.path.rfind('.');
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
        ref.isIcoFile = toLower(std::string_view(ref.path).substr(dot)) == ".ico";
    return ref;
}

std::optional<std::string> chooseFolderExe(std::vector<FolderFile> files) {
    std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
    std::optional<std::string> chosen;
    std::uint64_t best = 0;
    for (const auto& f : files) {
        if (f.isDir || !f.sizeKnown) continue;
        const std::string lower = toLower(f.name);
        if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".exe") != 0) continue;
        const bool uninstaller = lower.rfind("unins", 0) == 0 || lower.find("uninstall") != std::string::npos;
        const std::uint64_t counted = uninstaller ? f.size / 4 : f.size;
        if (!chosen || counted > best) {
            chosen = f.name;
            best = counted;
        }
    }
    return chosen;
}

int iconSide(int dpi) {
    const int base = dpi > 120 ? 20 : 16;
    return base * (dpi > 0 ? dpi : 96) / 96;
}
