#include "uninstall/single_uninstall.h"

#include <thread>

#include "app/program_list.h"
#include "app/main_window.h"
#include "residue/removal.h"
#include "residue/review_dialog.h"
#include "residue/scan.h"
#include "uninstall/batch_uninstall.h"
#include "uninstall/launch.h"
#include "uninstall/notes.h"

OneSlot<uninstallOutcome> outcomeCh;

namespace {

void startUninstallWorker(EntryPtr entry) {
    const HWND target = hwndMain;
    std::thread([entry = std::move(entry), target] {
        const UninstallRun run = runUninstall(*entry);
        // The leftovers are looked for whatever the uninstaller did, also when it could
        // not be started: the review shows what is there.
        ResidueList residue = scanResidue(*entry);
        outcomeCh.put({run.ok, run.code, run.cleanup, entry, std::move(residue)});
        PostMessageW(target, msgUninstallDone, 0, 0);
    }).detach();
}

}  // namespace

void uninstallSelected() {
    if (busy) return;
    const EntryList selected = selectedEntries();
    if (selected.empty()) {
        msgBox("请先选择一个要卸载的程序。", kProductName, MB_ICONINFORMATION);
        return;
    }
    if (selected.size() > 1) {
        uninstallBatch(selected);
        return;
    }
    const EntryPtr& entry = selected.front();
    if (entry->UninstallString.empty()) {
        msgBox("这个程序没有提供卸载命令，可能已经被删除或损坏。", "无法卸载", MB_ICONWARNING);
        return;
    }
    const std::string question =
        "确定要卸载「" + entry->Name + "」吗？\n\n卸载程序会自己弹出来，装完请回到这里点刷新。";
    if (msgBox(question, "卸载确认", MB_YESNO | MB_ICONQUESTION) != IDYES) return;

    busy = true;
    EnableWindow(hwndUninstall, FALSE);
    setText(hwndStatus, "正在运行卸载程序：" + entry->Name);
    startUninstallWorker(entry);
}

void onUninstallDone() {
    std::optional<uninstallOutcome> outcome = outcomeCh.tryTake();
    if (!outcome) return;
    const Entry& target = *outcome->target;

    // A start that failed outright is said on the status line; nothing else changes.
    if (!outcome->ok && outcome->code != 0) statusNote = startFailedNote(outcome->code);
    if (std::string note = registrationNote(outcome->cleanup); !note.empty()) statusNote = std::move(note);

    bool accepted = false;
    if (!outcome->residue.empty())
        accepted = showResidueDialog(hwndMain, outcome->residue, "清理残留 - " + target.Name);
    busy = false;

    if (accepted) {
        // The dialog's record keeps the check marks until the next review opens.
        const std::vector<bool> checked = residueDlg.checked;
        const JobOutcome removed =
            deleteResidueWithUI(hwndMain, "清理残留", outcome->residue, checked, target.Name);
        statusNote = removalNote(removed.first, removed.second, removed.cancelled);
    }

    setText(hwndStatus, "正在刷新列表…");
    startScan();
}
