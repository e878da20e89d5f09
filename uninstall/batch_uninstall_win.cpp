#include "uninstall/batch_uninstall.h"

#include <thread>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/program_list.h"
#include "app/worker_messages.h"
#include "residue/removal.h"
#include "residue/scan.h"
#include "uninstall/batch_text.h"
#include "uninstall/launch.h"

OneSlot<std::string> batchNoteCh;

namespace {

// The worker owns its list: a rescan meanwhile replaces the window's records, not these.
void runBatch(HWND owner, const EntryList& list, int skipped) {
    BatchCounts counts;
    counts.total = static_cast<int>(list.size());
    counts.skipped = skipped;
    for (int i = 1; i <= counts.total; ++i) {
        const Entry& entry = *list[i - 1];
        setTextThread(batchUninstallingText(i, counts.total, entry.Name));
        const UninstallRun run = runUninstall(entry);
        // The exit code says nothing reliable; what counts is whether it ran and whether
        // its registration is gone.
        if (!run.ok || run.cleanup < 0) ++counts.failed;

        setTextThread(batchCleaningText(i, counts.total, entry.Name));
        const ResidueList residue = scanResidue(entry);
        if (!residue.empty()) {
            const RemovalCounts removed = cleanupSilent(owner, residue, entry.Name);
            counts.removed += removed.done;
            counts.removeFailed += removed.failed;
        }
    }
    const std::string summary = batchSummary(counts);
    batchNoteCh.put(batchNote(summary));
    setTextThread(summary);
    PostMessageW(owner, msgJobFinished, 0, 0);
}

}  // namespace

void uninstallBatch(const EntryList& selected) {
    if (busy) return;
    EntryList list;
    std::vector<std::string> names;
    for (const EntryPtr& e : selected) {
        if (e->UninstallString.empty()) continue;
        list.push_back(e);
        names.push_back(e->Name);
    }
    const int skipped = static_cast<int>(selected.size() - list.size());
    if (list.empty()) {
        msgBox("选中的程序都没有可用的卸载命令。", "无法卸载", MB_ICONWARNING);
        return;
    }
    if (msgBox(batchConfirmText(names), "批量卸载", MB_YESNO | MB_ICONWARNING) != IDYES) return;

    busy = true;
    EnableWindow(hwndUninstall, FALSE);
    const HWND owner = hwndMain;
    std::thread([owner, list = std::move(list), skipped] { runBatch(owner, list, skipped); }).detach();
}

void onJobFinished() {
    busy = false;
    if (std::optional<std::string> note = batchNoteCh.tryTake()) statusNote = std::move(*note);
    // A scan the user started meanwhile is still running and keeps the button disabled;
    // the new scan below is then dropped and that one's end sets the state again.
    updateButtonState();
    startScan();
}
