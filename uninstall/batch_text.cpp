/*
 * Builds the batch uninstall's texts from names and counts as UTF-8 strings. batchSummary always
 * ends in kRefreshing, and batchNote strips exactly that suffix, so the two must keep sharing the
 * one constant for the note to lose the rescan remark.
 */
#include "uninstall/batch_text.h"

namespace {
// Texts are appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, wrongly) about
// chains of temporaries like " " + to_string(i) + "/".
constexpr std::string_view kRefreshing = "，正在刷新…";

// Example: stepText("正在卸载", 2, 5, "Foo") gives "正在卸载 2/5：Foo".
std::string stepText(std::string_view what, int index, int count, std::string_view name) {
    std::string out(what);
    out.push_back(' ');
    out.append(std::to_string(index));
    out.push_back('/');
    out.append(std::to_string(count));
    out.append("：");
    out.append(name);
    return out;
}
}  // namespace

std::string numberedNames(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < kBatchListedNames; ++i) {
        out.append(std::to_string(i + 1));
        out.append(". ");
        out.append(names[i]);
        out.push_back('\n');
    }
    // With 20 names, lines "1." to "15." come first, then one line with the total 20; with exactly
    // 15 names there is no total line.
    if (names.size() > kBatchListedNames) {
        out.append("…等共 ");
        out.append(std::to_string(names.size()));
        out.append(" 个\n");
    }
    return out;
}

std::string batchConfirmText(const std::vector<std::string>& names) {
    std::string out = "即将依次卸载选中的 " + std::to_string(names.size()) + " 个程序：\n\n";
    out += numberedNames(names);
    out += "\n每个程序都会弹出它自己的卸载窗口。\n卸载后会自动清理残留文件和注册表项（不弹确认）。\n确定继续吗？";
    return out;
}

std::string batchUninstallingText(int index, int count, std::string_view name) {
    return stepText("正在卸载", index, count, name);
}

std::string batchCleaningText(int index, int count, std::string_view name) {
    return stepText("正在清理残留", index, count, name);
}

std::string batchSummary(const BatchCounts& c) {
    // Successes are total minus failed: 5 run with 2 failed reports 3, and skipped programs are
    // never part of total.
    std::string out = "批量卸载完成：" + std::to_string(c.total - c.failed) + " 个成功，已清理 " +
                      std::to_string(c.removed) + " 项残留";
    if (c.removeFailed > 0) out += "（" + std::to_string(c.removeFailed) + " 项清理失败）";
    if (c.failed > 0) out += "，" + std::to_string(c.failed) + " 个卸载可能需要管理员权限";
    if (c.skipped > 0) out += "；跳过 " + std::to_string(c.skipped) + " 个（无卸载命令）";
    out += kRefreshing;
    return out;
}

std::string batchNote(std::string_view summary) {
    // A summary without the suffix comes back unchanged.
    if (summary.ends_with(kRefreshing)) summary.remove_suffix(kRefreshing.size());
    return std::string(summary);
}
