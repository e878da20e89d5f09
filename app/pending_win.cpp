// Placeholders for the operations the main window routes to but that live elsewhere: the
// context menu, the uninstall flows, orphan cleanup and the sweep. Each does nothing (or the least that keeps the window consistent) until
// the real operation replaces it; delete an entry here when its owner implements it.
#include <windows.h>
#include <commctrl.h>

#include "app/context_menu.h"
#include "app/main_window.h"
#include "marks/sweep.h"
#include "orphans/orphan_cleanup.h"
#include "uninstall/force_uninstall.h"
#include "uninstall/single_uninstall.h"

bool adminMode = false;

void showContextMenu() {}
void handleMenuCommand(int, std::shared_ptr<Entry>) {}

void uninstallSelected() {}
void onUninstallDone() {}
void onForceDone() {}
void onOrphansDone() {}
void oneGoneNow() {}
