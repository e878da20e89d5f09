#include "uninstall/uninstall_job.h"

#include <optional>
#include <utility>

#include "app/main_window.h"
#include "app/program_list.h"
#include "app/worker_messages.h"
#include "residue/removal.h"
#include "residue/scan.h"
#include "uninstall/batch_text.h"
#include "uninstall/launch.h"

OneSlot<std::string> jobNoteCh;

bool uninstallJobRunning() { return busy; }

bool beginUninstallJob() {
    if (busy) return false;
    busy = true;
    EnableWindow(hwndUninstall, FALSE);
    return true;
}

ProgramCleanup uninstallAndClean(HWND owner, const Entry& entry, int index, int count) {
    ProgramCleanup out;
    setTextThread(batchUninstallingText(index, count, entry.Name));
    const UninstallRun run = runUninstall(entry);
    // The exit code says nothing reliable; what counts is whether it ran and whether its
    // registration is gone.
    out.mayNeedAdmin = !run.ok || run.cleanup < 0;

    setTextThread(batchCleaningText(index, count, entry.Name));
    const ResidueList residue = scanResidue(entry);
    if (!residue.empty()) {
        const RemovalCounts removed = cleanupSilent(owner, residue, entry.Name);
        out.removed = removed.done;
        out.removeFailed = removed.failed;
    }
    return out;
}

void finishUninstallJob(HWND owner, std::string_view summary, std::string note) {
    jobNoteCh.put(std::move(note));
    setTextThread(summary);
    PostMessageW(owner, msgJobFinished, 0, 0);
}

void onJobFinished() {
    busy = false;
    if (std::optional<std::string> note = jobNoteCh.tryTake()) statusNote = std::move(*note);
    // A scan the user started meanwhile is still running and keeps the button disabled;
    // the new scan below is then dropped and that one's end sets the state again.
    updateButtonState();
    startScan();
}
