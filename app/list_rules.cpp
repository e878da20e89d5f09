/*
 * Pure rules behind the program list: the size and status texts, the filter query and match, the
 * sort and the name column's text. Sorting and filtering reorder or pick entries without touching
 * a window, so each rule can be checked with plain values.
 */
#include "app/list_rules.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

#include "base/text.h"

std::string formatSize64(std::uint64_t kb) {
    if (kb == 0) return {};
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    // Starts from bytes, and each step divides by 1024. 1536 KiB becomes 1572864 bytes, then 1536
    // KB, then 1.5 MB, printed "1.50 MB". Past TB the number just grows.
    double v = static_cast<double>(kb) * 1024.0;
    int u = 0;
    while (v >= 1024.0 && u < 4) {
        v *= 0.0009765625;
        ++u;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, u <= 1 ? "%.0f %s" : "%.2f %s", v, kUnits[u]);
    return buf;
}

std::string statusText(std::size_t shown, std::size_t total, std::uint64_t shownKB, std::string_view note) {
    // Totals stop at 2^40 KiB, which prints as "1024.00 TB".
    constexpr std::uint64_t kCapKB = 1ULL << 40;
    std::string size = formatSize64(std::min(shownKB, kCapKB));
    // A zero total still shows as "0 B".
    if (size.empty()) size = "0 B";
    char buf[256];
    if (shown == total)
        std::snprintf(buf, sizeof buf, "共 %zu 个程序，合计 %s", total, size.c_str());
    else
        std::snprintf(buf, sizeof buf, "显示 %zu / 共 %zu 个程序，合计 %s", shown, total, size.c_str());
    std::string out = buf;
    if (!note.empty()) {
        out += "  ·  ";
        out += note;
    }
    return out;
}

std::string filterQuery(std::string_view boxText, bool placeholderShown) {
    if (placeholderShown) return {};
    return toLower(trim(boxText));
}

EntryList filterEntries(const EntryList& all, std::string_view query) {
    if (query.empty()) return all;
    EntryList out;
    for (const auto& e : all) {
        // The query is already lower-cased by filterQuery, so only the fields are lowered here.
        if (toLower(e->Name).find(query) != std::string::npos ||
            toLower(e->Publisher).find(query) != std::string::npos)
            out.push_back(e);
    }
    return out;
}

void sortEntryList(EntryList& list, int column, bool ascending, const MarkedFn& marked) {
    // Keys are worked out once per entry rather than once per comparison; the order is the
    // one the per-comparison rule gives.
    struct Key {
        bool marked;
        std::string text;
        std::uint32_t size;
    };
    const std::size_t n = list.size();
    std::vector<Key> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Entry& e = *list[i];
        keys[i].marked = marked && marked(e);
        switch (column) {
            case 0: keys[i].text = toLower(e.Name); break;
            case 1: keys[i].text = toLower(e.Publisher); break;
            case 2: keys[i].text = toLower(e.Version); break;
            case 3: keys[i].size = e.SizeKB; break;
            // Dates compare as stored, without lower-casing. The size column leaves the text
            // empty, and the text columns leave the size at zero.
            case 4: keys[i].text = e.InstallDateRaw; break;
            default: break;
        }
    }
    auto less = [&](const Key& a, const Key& b) {
        if (column == 3) return a.size < b.size;
        if (column >= 0 && column <= 4) return a.text < b.text;  // std::string compares bytes as unsigned
        // Any other column makes all keys equal, so only the marked flag reorders.
        return false;
    };
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t ia, std::size_t ib) {
        const Key& a = keys[ia];
        const Key& b = keys[ib];
        if (a.marked != b.marked) return a.marked;
        // Descending swaps the arguments instead of negating the result, so equal keys stay equal
        // and keep their previous order.
        return ascending ? less(a, b) : less(b, a);
    });
    EntryList sorted;
    sorted.reserve(n);
    for (std::size_t i : order) sorted.push_back(std::move(list[i]));
    list = std::move(sorted);
}

std::string rowName(const Entry& e, bool marked) { return marked ? "◆ " + e.Name : e.Name; }
