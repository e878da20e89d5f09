/*
 * Runs the orphan cleanup against this machine's file system. scanOrphans copies the current
 * records and checks each one on a detached worker, puts the orphans into orphanCh and posts
 * msgOrphansDone to the main window. onOrphansDone then runs on the UI thread: it takes that list,
 * asks for confirmation and deletes the records under the progress dialog, then sets the status
 * note and starts a new scan.
 */
#include "orphans/orphan_cleanup.h"

#include <windows.h>

#include <thread>

#include "app/main_window.h"
#include "app/program_list.h"
#include "base/text.h"
#include "progress/progress_dialog.h"
#include "uninstall/launch.h"

OneSlot<EntryList> orphanCh;

PathKind pathKindOf(const std::string& path) {
    const DWORD a = GetFileAttributesW(u16(path));
    // Any failure to read the attributes reads as Missing, so isOrphan treats a path it cannot
    // examine as gone.
    if (a == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
}

bool isOrphan(const Entry& entry) { return isOrphan(entry, pathKindOf); }

void scanOrphans() {
    // The worker keeps its own list of the records: a rescan may replace allEntries while
    // it looks at them.
    EntryList snapshot = allEntries;
    const HWND target = hwndMain;
    std::thread([snapshot = std::move(snapshot), target] {
        EntryList orphans;
        for (const EntryPtr& entry : snapshot)
            if (isOrphan(*entry)) orphans.push_back(entry);
        orphanCh.put(std::move(orphans));
        PostMessageW(target, msgOrphansDone, 0, 0);
    }).detach();
}

void onOrphansDone() {
    std::optional<EntryList> taken = orphanCh.tryTake();
    // An empty slot means there is no list to act on, and the message is ignored.
    if (!taken) return;
    const EntryList orphans = std::move(*taken);
    const int n = static_cast<int>(orphans.size());
    if (n == 0) {
        msgBox("没有发现无效项目。\n\n安装目录还在、或者卸载程序还在的，都算有效。", "扫描完成", MB_ICONINFORMATION);
        return;
    }
    if (msgBox(orphanQuestion(orphans), "清理无效项目", MB_YESNO | MB_ICONQUESTION) != IDYES) return;

    // Capturing the list by reference holds because runWithProgress does not return until the job
    // has.
    const JobOutcome outcome = runWithProgress(hwndMain, "清理无效项目", [&orphans, n]() {
        JobCounts counts;
        for (int i = 0; i < n; ++i) {
            // Cancelling stops before the next deletion; the deletions already done stay counted,
            // and the outcome reports the cancel.
            if (isCancelled()) break;
            const Entry& entry = *orphans[i];
            reportProgress(i + 1, n, "正在删除：" + entry.Name);
            // deleteEntry backs the key up first and leaves it alone when that fails.
            if (deleteEntry(entry))
                ++counts.first;
            else
                ++counts.second;
        }
        return counts;
    });
    statusNote = orphanNote(outcome.first, outcome.second, outcome.cancelled);
    // The new scan follows every confirmed run, whether it was cancelled or not.
    startScan();
}
