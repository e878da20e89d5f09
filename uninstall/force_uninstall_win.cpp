/*
 * Runs a force uninstall in two halves: forceRemoveSelected confirms on the window thread and
 * starts a worker that scans, puts the result in forceResidueCh and posts msgForceDone;
 * onForceDone then takes it, opens the review, removes what was checked and rescans. busy is set
 * after the confirmation and cleared once the review has closed.
 */
#include "uninstall/force_uninstall.h"

#include <thread>

#include "app/main_window.h"
#include "app/program_list.h"
#include "residue/removal.h"
#include "residue/review_dialog.h"
#include "residue/scan.h"
#include "uninstall/force_notes.h"

OneSlot<forceOutcome> forceResidueCh;

namespace {

void startForceWorker(EntryPtr entry) {
    const HWND target = hwndMain;
    std::thread([entry = std::move(entry), target] {
        ResidueList residue = scanForceResidue(*entry);
        // Put before the post, so the result is in the slot by the time the message is handled.
        forceResidueCh.put({entry, std::move(residue)});
        PostMessageW(target, msgForceDone, 0, 0);
    }).detach();
}

}  // namespace

void forceRemoveSelected() {
    if (busy) return;
    const EntryList selected = selectedEntries();
    if (selected.empty()) return;
    // Only the topmost program: a force removal is reviewed item by item, one program at a time.
    const EntryPtr& entry = selected.front();
    if (msgBox(forceConfirmText(entry->Name), "强制卸载", MB_YESNO | MB_ICONWARNING) != IDYES) return;

    busy = true;
    EnableWindow(hwndUninstall, FALSE);
    setText(hwndStatus, forceScanningText(entry->Name));
    startForceWorker(entry);
}

void onForceDone() {
    std::optional<forceOutcome> outcome = forceResidueCh.tryTake();
    if (!outcome) return;

    bool accepted = false;
    // An empty scan skips the dialog and counts as declined, giving kForceCancelledNote.
    if (!outcome->residue.empty()) accepted = showResidueDialog(hwndMain, outcome->residue, "强制卸载");
    busy = false;

    if (accepted) {
        // The dialog's record keeps the check marks until the next review opens.
        const std::vector<bool> checked = residueDlg.checked;
        const JobOutcome removed =
            deleteResidueWithUI(hwndMain, "强制卸载", outcome->residue, checked, outcome->target->Name);
        // removed.first and removed.second are the items removed and the items that failed.
        statusNote = forceRemovalNote(removed.first, removed.second, removed.cancelled);
    } else {
        statusNote = std::string(kForceCancelledNote);
    }

    setText(hwndStatus, "正在刷新列表…");
    startScan();
}
