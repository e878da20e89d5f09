/*
 * Keeps the selected entries that have an uninstall command, asks once, then runs them in order on
 * one detached worker that adds up each program's cleanup. The job started by beginUninstallJob
 * ends through finishUninstallJob, which gets the summary and its note.
 */
#include "uninstall/batch_uninstall.h"

#include <thread>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "uninstall/batch_text.h"
#include "uninstall/uninstall_job.h"

namespace {

// The worker owns its list: a rescan meanwhile replaces the window's records, not these.
void runBatch(HWND owner, const EntryList& list, int skipped) {
    BatchCounts counts;
    counts.total = static_cast<int>(list.size());
    counts.skipped = skipped;
    // i counts from 1 because the progress texts show index/count.
    for (int i = 1; i <= counts.total; ++i) {
        const ProgramCleanup step = uninstallAndClean(owner, *list[i - 1], i, counts.total);
        if (step.mayNeedAdmin) ++counts.failed;
        counts.removed += step.removed;
        counts.removeFailed += step.removeFailed;
    }
    const std::string summary = batchSummary(counts);
    finishUninstallJob(owner, summary, batchNote(summary));
}

}  // namespace

void uninstallBatch(const EntryList& selected) {
    if (uninstallJobRunning()) return;
    EntryList list;
    std::vector<std::string> names;
    for (const EntryPtr& e : selected) {
        if (e->UninstallString.empty()) continue;
        list.push_back(e);
        names.push_back(e->Name);
    }
    // Example: 4 selected, 1 without a command: list holds 3 and skipped is 1.
    const int skipped = static_cast<int>(selected.size() - list.size());
    if (list.empty()) {
        msgBox("选中的程序都没有可用的卸载命令。", "无法卸载", MB_ICONWARNING);
        return;
    }
    if (msgBox(batchConfirmText(names), "批量卸载", MB_YESNO | MB_ICONWARNING) != IDYES) return;
    // beginUninstallJob can still refuse after the confirmation; then nothing runs.
    if (!beginUninstallJob()) return;

    const HWND owner = hwndMain;
    // owner is read here, so the worker never reads hwndMain itself.
    std::thread([owner, list = std::move(list), skipped] { runBatch(owner, list, skipped); }).detach();
}
