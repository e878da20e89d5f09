/*
 * These tests cover the window-free list rules: the size text in KB units, both forms of the
 * status line, the filter query and its matching, sorting by column with marked entries first, and
 * the marked row name. Entries come from makeEntry. Each test compares plain strings or the order
 * of names, so nothing needs a window or a scan.
 */
#include <gtest/gtest.h>

#include "app/list_rules.h"
#include "support/entries.h"

namespace {
// The names are projected in list order, so that order can be compared as one vector.
std::vector<std::string> names(const EntryList& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e->Name);
    return out;
}
// This marks no entry, so the order depends only on the column being sorted.
const MarkedFn kNoMarks = [](const Entry&) { return false; };
}  // namespace

// Sizes are in KB. Below 1024 they show as whole KB, above that with two decimals in MB, GB or TB,
// and TB has no cap. 1048575 KB is 1023.999 MB, so the unit is picked before rounding and the
// result is "1024.00 MB", not GB. Zero gives an empty string.
TEST(FormatSize64, UnitsAndRounding) {
    struct Case {
        std::uint64_t kb;
        const char* want;
    } cases[] = {
        {0, ""},
        {1, "1 KB"},
        {1023, "1023 KB"},
        {1024, "1.00 MB"},
        {1536, "1.50 MB"},
        {1048575, "1024.00 MB"},
        {1048576, "1.00 GB"},
        {1ULL << 30, "1.00 TB"},
        {1ULL << 40, "1024.00 TB"},
        {(1ULL << 40) * 3, "3072.00 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatSize64(c.kb), c.want) << c.kb;
}

// The short form appears when shown equals total, the shown / total form otherwise. A zero total
// prints "0 B", although formatSize64(0) is empty. A note is added after a separator.
TEST(StatusText, BothFormsCapAndNote) {
    EXPECT_EQ(statusText(3, 3, 1536, ""), "共 3 个程序，合计 1.50 MB");
    EXPECT_EQ(statusText(0, 0, 0, ""), "共 0 个程序，合计 0 B");
    EXPECT_EQ(statusText(0, 12, 0, ""), "显示 0 / 共 12 个程序，合计 0 B");
    EXPECT_EQ(statusText(2, 5, 1024, ""), "显示 2 / 共 5 个程序，合计 1.00 MB");
    EXPECT_EQ(statusText(1, 1, (1ULL << 40) + 5, ""), "共 1 个程序，合计 1024.00 TB");
    EXPECT_EQ(statusText(1, 1, 1, "已取消强制卸载"), "共 1 个程序，合计 1 KB  ·  已取消强制卸载");
}

TEST(Filter, QueryAndMatching) {
    // The query is trimmed, including U+3000, and lower-cased. With the placeholder flag set it is
    // empty whatever the text.
    EXPECT_EQ(filterQuery("  ABC ", false), "abc");
    EXPECT_EQ(filterQuery("输入名称或发布者筛选…", true), "");
    EXPECT_EQ(filterQuery("\u3000 ", false), "");
    const EntryList all = {makeEntry("xAbCx"), makeEntry("Other", "The ABC Co"), makeEntry("None", "Nobody"),
                           makeEntry("ÄPFEL")};
    // Matching is a case-insensitive substring search in the name or the publisher, non-ASCII
    // letters included. An empty query keeps every entry.
    EXPECT_EQ(names(filterEntries(all, filterQuery(" ABC ", false))), (std::vector<std::string>{"xAbCx", "Other"}));
    EXPECT_EQ(names(filterEntries(all, "äpfel")), (std::vector<std::string>{"ÄPFEL"}));
    EXPECT_TRUE(filterEntries(all, "zzz").empty());
    EXPECT_EQ(filterEntries(all, "").size(), all.size());
}

// Marked entries stay first in both directions. Ties keep their previous order, the version is
// compared as text, and an empty date sorts before the others. An unknown column leaves the order
// unchanged.
TEST(Sort, ByEveryColumnBothDirectionsMarkedFirst) {
    EntryList list = {makeEntry("beta", "Zed", "9.0", 300, "20200101"), makeEntry("Alpha", "acme", "10.2", 0, "20230507"),
                      makeEntry("gamma", "Bee", "1.0", 50, "20190101"), makeEntry("delta", "acme", "2", 300, "")};
    const MarkedFn gammaMarked = [](const Entry& e) { return e.Name == "gamma"; };
    struct Case {
        int column;
        bool ascending;
        std::vector<std::string> want;
    } cases[] = {
        {0, true, {"gamma", "Alpha", "beta", "delta"}},
        {0, false, {"gamma", "delta", "beta", "Alpha"}},
        {1, true, {"gamma", "Alpha", "delta", "beta"}},    // acme, acme (stable), zed
        {2, true, {"gamma", "Alpha", "delta", "beta"}},    // "10.2" < "2" < "9.0" as text
        {3, true, {"gamma", "Alpha", "beta", "delta"}},    // 0, 300, 300 (stable)
        {3, false, {"gamma", "beta", "delta", "Alpha"}},
        {4, true, {"gamma", "delta", "beta", "Alpha"}},    // raw text, empty first
        {7, true, {"gamma", "Alpha", "beta", "delta"}},    // unknown column: order kept
    };
    for (const auto& c : cases) {
        // Every case starts from name order, as after a scan.
        sortEntryList(list, 0, true, kNoMarks);
        sortEntryList(list, c.column, c.ascending, gammaMarked);
        EXPECT_EQ(names(list), c.want) << "column " << c.column << (c.ascending ? " asc" : " desc");
    }
}

TEST(Sort, CodePointOrderNotLocale) {
    EntryList list = {makeEntry("程序"), makeEntry("zeta"), makeEntry("Émile"), makeEntry("apple")};
    sortEntryList(list, 0, true, kNoMarks);
    // É is U+00C9 and sorts after z at U+007A, and the CJK name sorts after both.
    EXPECT_EQ(names(list), (std::vector<std::string>{"apple", "zeta", "Émile", "程序"}));
}

TEST(Sort, DescendingIsNotReverseForTies) {
    EntryList list = {makeEntry("a", "same"), makeEntry("b", "same"), makeEntry("c", "other")};
    // In descending order the tied "same" publishers keep a before b instead of being swapped.
    sortEntryList(list, 1, false, kNoMarks);
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(RowName, DiamondForMarked) {
    EXPECT_EQ(rowName(*makeEntry("App"), true), "◆ App");
    EXPECT_EQ(rowName(*makeEntry("App"), false), "App");
}
