/*
 * Plain list and text helpers for the sweep: picking the marked entries from a scan and building
 * the confirmation, summary and note texts.
 */
#include "marks/sweep.h"

#include "marks/mark_set.h"
#include "uninstall/batch_text.h"

namespace {
constexpr std::string_view kRefreshing = "，正在刷新列表…";
}  // namespace

EntryList sweepTargets(const EntryList& scanned) {
    EntryList out;
    for (const EntryPtr& e : scanned)
        if (e && isMarkedEntry(e->Name, e->Publisher)) out.push_back(e);
    return out;
}

std::string sweepConfirmText(const std::vector<std::string>& names) {
    std::string out = "即将依次卸载以下 " + std::to_string(names.size()) + " 个已标记的软件：\n\n";
    out += numberedNames(names);
    out += "\n每个软件都会弹出它自己的卸载窗口。\n卸载后会自动清理残留文件和注册表项（不弹确认）。\n确定继续吗？";
    return out;
}

std::string sweepSummary(const SweepCounts& c) {
    std::string out = "全部处理完毕：已清理 " + std::to_string(c.removed) + " 项残留";
    if (c.removeFailed > 0) out += "，" + std::to_string(c.removeFailed) + " 项清理失败";
    if (c.mayNeedAdmin > 0) out += "，" + std::to_string(c.mayNeedAdmin) + " 个卸载可能需要管理员权限";
    out += kRefreshing;
    return out;
}

std::string sweepNote(std::string_view summary) {
    // The refreshing remark is stripped only when it is the exact ending, so
    // sweepNote(sweepSummary(c)) is the summary without it, and any other text passes through
    // unchanged.
    if (summary.ends_with(kRefreshing)) summary.remove_suffix(kRefreshing.size());
    return std::string(summary);
}
