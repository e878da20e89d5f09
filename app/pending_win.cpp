// Placeholders for the operations the main window routes to but that live elsewhere: the
// program list, worker messaging, the context menu, the uninstall flows, orphan cleanup
// and the sweep. Each does nothing (or the least that keeps the window consistent) until
// the real operation replaces it; delete an entry here when its owner implements it.
#include <windows.h>
#include <commctrl.h>

#include "app/context_menu.h"
#include "app/main_window.h"
#include "app/program_list.h"
#include "app/worker_messages.h"
#include "marks/sweep.h"
#include "orphans/orphan_cleanup.h"
#include "uninstall/force_uninstall.h"
#include "uninstall/single_uninstall.h"

bool busy = false;
bool adminMode = false;

void startScan() {}
void onScanDone() {}
void sortEntries() {}
void applyFilter() {}
void sortBy(int) {}

// Until the list has rows of its own: Uninstall is usable only with a selection and no job.
void updateButtonState() {
    if (!hwndUninstall) return;
    const bool any = hwndList && SendMessageW(hwndList, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
    EnableWindow(hwndUninstall, any && !busy);
}

std::vector<std::shared_ptr<Entry>> selectedEntries() { return {}; }
LRESULT drawListRow(NMLVCUSTOMDRAW*) { return CDRF_DODEFAULT; }

void handleSetStatus() {}
void handleMsgBox() {}

void showContextMenu() {}
void handleMenuCommand(int, std::shared_ptr<Entry>) {}

void uninstallSelected() {}
void onUninstallDone() {}
void onForceDone() {}
void onOrphansDone() {}
void oneGoneNow() {}
