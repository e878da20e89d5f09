// The sweep's decisions on records and texts: which scanned programs it takes, the
// question it asks, and the summary it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "marks/mark_set.h"
#include "marks/sweep.h"
#include "support/entries.h"

namespace {

// Marks live in one shared set, so each test starts and ends with it empty; otherwise marks from
// one test would pick targets in the next.
struct SweepTargets : ::testing::Test {
    void SetUp() override { replaceMarkSet({}); }
    void TearDown() override { replaceMarkSet({}); }
};

// Joins name and publisher with "|" so each expectation checks both; an entry with an empty
// publisher gives "Toolbar 工具|".
std::vector<std::string> namesOf(const EntryList& list) {
    std::vector<std::string> out;
    for (const EntryPtr& e : list) out.push_back(e->Name + "|" + e->Publisher);
    return out;
}

// The closing part of every confirmation text. Its leading line feed follows the last list line's
// own, which leaves one blank line between list and tail.
const std::string kTail = "\n每个软件都会弹出它自己的卸载窗口。\n卸载后会自动清理残留文件和注册表项（不弹确认）。\n确定继续吗？";

std::vector<std::string> programs(int n) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) names.push_back("软件 " + std::to_string(i));
    return names;
}

// Expected list lines for the first `shown` names, as "1. 软件 1\n"; with 16 programs only fifteen
// lines appear, followed by "…等共 16 个\n".
std::string numbered(int shown) {
    std::string out;
    for (int i = 1; i <= shown; ++i) out += std::to_string(i) + ". 软件 " + std::to_string(i) + "\n";
    return out;
}

}  // namespace

TEST_F(SweepTargets, OnlyMarkedProgramsInListOrder) {
    // A server mark (identity and name identity) and a local mark (three keys).
    replaceMarkSet({{"", "Junk Bar", "Adware Inc", 0}});
    // A local mark with an empty publisher, matched by the scanned entry whose publisher is also
    // empty.
    setMarkedEntry("Toolbar 工具", "", true);
    const EntryList scanned = {
        makeEntry("Alpha Editor", "Good Co"),
        makeEntry("Junk Bar", "Adware Inc"),
        makeEntry("Junk Bar Pro", "Adware Inc"),    // a similar name is another program
        makeEntry("Junk Ba", "Adware Inc"),
        makeEntry("  JUNK BAR\t", "Someone Else"),  // the same name after trimming and case: marked
        makeEntry("Toolbar 工具", ""),
        makeEntry("Toolbar 工具 2", ""),
        makeEntry("Zeta", "Adware Inc"),             // the publisher alone marks nothing
    };
    // Targets keep the scanned order. "Junk Bar Pro" and "Junk Ba" differ in name, so they stay
    // out, while the trimmed, case-folded "  JUNK BAR\t" matches under another publisher.
    EXPECT_EQ(namesOf(sweepTargets(scanned)),
              (std::vector<std::string>{"Junk Bar|Adware Inc", "  JUNK BAR\t|Someone Else", "Toolbar 工具|"}));
    // The same records, not copies: the worker shares them with the list.
    EXPECT_EQ(sweepTargets(scanned).front().get(), scanned[1].get());
}

TEST_F(SweepTargets, NothingWithoutMarksOrWithoutPrograms) {
    const EntryList scanned = {makeEntry("Junk Bar", "Adware Inc"), makeEntry("Other", "")};
    EXPECT_TRUE(sweepTargets(scanned).empty());
    replaceMarkSet({{"", "Junk Bar", "Adware Inc", 0}});
    // Marks but an empty scan, then a scan whose programs match no mark: both give no targets.
    EXPECT_TRUE(sweepTargets({}).empty());
    replaceMarkSet({{"", "Not Installed", "Nobody", 0}});
    EXPECT_TRUE(sweepTargets(scanned).empty());
}

TEST_F(SweepTargets, AServerIdentityThatIsNotAHashFindsTheProgramByName) {
    replaceMarkSet({{"NOT-A-HASH", "Junk Bar", "Adware Inc", 0}});
    EXPECT_EQ(namesOf(sweepTargets({makeEntry("Junk Bar", "Other Publisher")})),
              (std::vector<std::string>{"Junk Bar|Other Publisher"}));
}

TEST(SweepText, ConfirmationListsUpToFifteenNames) {
    EXPECT_EQ(sweepConfirmText({"Junk Bar"}), "即将依次卸载以下 1 个已标记的软件：\n\n1. Junk Bar\n" + kTail);
    const std::string fifteen = sweepConfirmText(programs(15));
    EXPECT_EQ(fifteen, "即将依次卸载以下 15 个已标记的软件：\n\n" + numbered(15) + kTail);
    EXPECT_EQ(fifteen.find("…等共"), std::string::npos);
    // Sixteen and thirty-one both list exactly fifteen names, and only the count line tells the
    // total.
    EXPECT_EQ(sweepConfirmText(programs(16)),
              "即将依次卸载以下 16 个已标记的软件：\n\n" + numbered(15) + "…等共 16 个\n" + kTail);
    EXPECT_EQ(sweepConfirmText(programs(31)),
              "即将依次卸载以下 31 个已标记的软件：\n\n" + numbered(15) + "…等共 31 个\n" + kTail);
}

TEST(SweepText, SummaryPiecesInOrder) {
    const struct {
        SweepCounts counts;
        const char* want;
    } cases[] = {
        {{0, 0, 0}, "全部处理完毕：已清理 0 项残留，正在刷新列表…"},
        {{7, 0, 0}, "全部处理完毕：已清理 7 项残留，正在刷新列表…"},
        {{4, 2, 0}, "全部处理完毕：已清理 4 项残留，2 项清理失败，正在刷新列表…"},
        {{3, 0, 1}, "全部处理完毕：已清理 3 项残留，1 个卸载可能需要管理员权限，正在刷新列表…"},
        {{5, 1, 2}, "全部处理完毕：已清理 5 项残留，1 项清理失败，2 个卸载可能需要管理员权限，正在刷新列表…"},
    };
    // The failure count and the administrator count appear only when nonzero, always in that order
    // before the refresh remark; {5, 1, 2} shows all three.
    for (const auto& c : cases) EXPECT_EQ(sweepSummary(c.counts), c.want);
}

TEST(SweepText, NoteDropsOnlyTheRefreshRemark) {
    EXPECT_EQ(sweepNote(sweepSummary({5, 1, 2})), "全部处理完毕：已清理 5 项残留，1 项清理失败，2 个卸载可能需要管理员权限");
    EXPECT_EQ(sweepNote("全部处理完毕：已清理 0 项残留"), "全部处理完毕：已清理 0 项残留");
    // The batch's shorter remark is not the sweep's.
    EXPECT_EQ(sweepNote("x，正在刷新…"), "x，正在刷新…");
    EXPECT_EQ(sweepNote(""), "");
}
