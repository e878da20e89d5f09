/*
 * Tests the pure text builders of batch uninstall: the confirmation box, the per-step status
 * lines, the end summary and the note kept after the refresh. Each test compares whole strings.
 * programs(n) gives the names "程序 1" to "程序 n", numbered(shown) builds the list lines the box
 * shows, and kTail is the fixed ending every confirmation carries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uninstall/batch_text.h"

namespace {

// Its leading "\n" follows the last list line's own "\n", leaving one blank line before the
// closing sentences.
const std::string kTail = "\n每个程序都会弹出它自己的卸载窗口。\n卸载后会自动清理残留文件和注册表项（不弹确认）。\n确定继续吗？";

std::vector<std::string> programs(int n) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) names.push_back("程序 " + std::to_string(i));
    return names;
}

// The numbered lines 1..shown, as the box lists them.
std::string numbered(int shown) {
    std::string out;
    for (int i = 1; i <= shown; ++i) out += std::to_string(i) + ". 程序 " + std::to_string(i) + "\n";
    return out;
}

}  // namespace

TEST(BatchText, ConfirmationListsEveryNameUpToFifteen) {
    EXPECT_EQ(batchConfirmText({"Alpha"}), "即将依次卸载选中的 1 个程序：\n\n1. Alpha\n" + kTail);
    EXPECT_EQ(batchConfirmText(programs(2)), "即将依次卸载选中的 2 个程序：\n\n" + numbered(2) + kTail);
    const std::string fifteen = batchConfirmText(programs(15));
    EXPECT_EQ(fifteen, "即将依次卸载选中的 15 个程序：\n\n" + numbered(15) + kTail);
    // With exactly fifteen names every one is listed and no "…等共" total line appears.
    EXPECT_EQ(fifteen.find("…等共"), std::string::npos);
}

TEST(BatchText, ConfirmationSumsUpBeyondFifteen) {
    EXPECT_EQ(batchConfirmText(programs(16)),
              "即将依次卸载选中的 16 个程序：\n\n" + numbered(15) + "…等共 16 个\n" + kTail);
    const std::string many = batchConfirmText(programs(40));
    EXPECT_EQ(many, "即将依次卸载选中的 40 个程序：\n\n" + numbered(15) + "…等共 40 个\n" + kTail);
    EXPECT_EQ(many.find("16. "), std::string::npos);
}

TEST(BatchText, StepTexts) {
    EXPECT_EQ(batchUninstallingText(2, 7, "Foo 工具"), "正在卸载 2/7：Foo 工具");
    EXPECT_EQ(batchCleaningText(7, 7, "Bar"), "正在清理残留 7/7：Bar");
}

// The success count shown is the first field minus the second: {4, 1, ...} reads "3 个成功". Zero
// failures, admin counts and skips are left out, but the cleaned count always shows. The pieces
// keep a fixed order: "（n 项清理失败）", then "，n 个…管理员权限", then "；跳过…", and last "，正在刷新…".
TEST(BatchText, SummaryPiecesInOrder) {
    const struct {
        BatchCounts counts;
        const char* want;
    } cases[] = {
        {{3, 0, 0, 0, 0}, "批量卸载完成：3 个成功，已清理 0 项残留，正在刷新…"},
        {{2, 0, 7, 0, 1}, "批量卸载完成：2 个成功，已清理 7 项残留；跳过 1 个（无卸载命令），正在刷新…"},
        {{4, 1, 5, 0, 0}, "批量卸载完成：3 个成功，已清理 5 项残留，1 个卸载可能需要管理员权限，正在刷新…"},
        {{2, 0, 4, 2, 0}, "批量卸载完成：2 个成功，已清理 4 项残留（2 项清理失败），正在刷新…"},
        {{5, 2, 9, 3, 4},
         "批量卸载完成：3 个成功，已清理 9 项残留（3 项清理失败），2 个卸载可能需要管理员权限；跳过 4 个（无卸载命令），"
         "正在刷新…"},
    };
    for (const auto& c : cases) EXPECT_EQ(batchSummary(c.counts), c.want);
}

// Only the trailing "，正在刷新…" is cut. A text without it, and the empty string, come back unchanged.
TEST(BatchText, NoteDropsOnlyTheRefreshRemark) {
    EXPECT_EQ(batchNote(batchSummary({3, 1, 2, 0, 1})),
              "批量卸载完成：2 个成功，已清理 2 项残留，1 个卸载可能需要管理员权限；跳过 1 个（无卸载命令）");
    EXPECT_EQ(batchNote("批量卸载完成：1 个成功，已清理 0 项残留"), "批量卸载完成：1 个成功，已清理 0 项残留");
    EXPECT_EQ(batchNote(""), "");
}
