#include <windows.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "marks/admin_mode.h"
#include "marks/mark_set.h"
#include "marks/sweep.h"
#include "ui/main_window_ops.h"
#include "ui/window_util.h"
#include "uninstall/uninstall_job.h"

namespace {
constexpr const char* kTitle = "Quillmore";

// The worker owns its list: a rescan meanwhile replaces the window's records, not these.
// There is no way to stop it; it goes through every target.
void runSweep(HWND owner, const EntryList& targets) {
    SweepCounts counts;
    const int n = static_cast<int>(targets.size());
    for (int i = 1; i <= n; ++i) {
        const ProgramCleanup step = uninstallAndClean(owner, *targets[i - 1], i, n);
        if (step.mayNeedAdmin) ++counts.mayNeedAdmin;
        counts.removed += step.removed;
        counts.removeFailed += step.removeFailed;
    }
    const std::string summary = sweepSummary(counts);
    finishUninstallJob(owner, summary, sweepNote(summary));
}
}  // namespace

void oneGoneNow() {
    if (!adminMode || uninstallJobRunning()) return;
    if (markCount() == 0) {
        msgBox("服务器上还没有标记任何软件。", kTitle, MB_ICONINFORMATION);
        return;
    }
    EntryList targets = sweepTargets(scannedEntries());
    if (targets.empty()) {
        msgBox("标记的软件在这台电脑上没有找到已安装的版本。", kTitle, MB_ICONINFORMATION);
        return;
    }
    std::vector<std::string> names;
    for (const EntryPtr& e : targets) names.push_back(e->Name);
    if (msgBox(sweepConfirmText(names), kTitle, MB_YESNO | MB_ICONWARNING) != IDYES) return;
    // The box dispatched posted messages while it was up: a job (another sweep among them)
    // may have started meanwhile, and two must never run uninstallers side by side.
    if (!beginUninstallJob()) return;

    const HWND owner = hwndMain;
    std::thread([owner, targets = std::move(targets)] { runSweep(owner, targets); }).detach();
}
