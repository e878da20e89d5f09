// Placeholders for the operations the main window routes to but that live elsewhere: the
// uninstall flows, orphan cleanup, marking, administrator mode and the sweep. Each does
// nothing (or the least that keeps the window consistent) until the real operation
// replaces it; delete an entry here when its owner implements it.
#include <windows.h>
#include <commctrl.h>

#include "app/main_window.h"
#include "marks/admin_mode.h"
#include "marks/marking.h"
#include "marks/sweep.h"
#include "orphans/orphan_cleanup.h"
#include "uninstall/single_uninstall.h"

bool adminMode = false;

void scanOrphans() {}
void onOrphansDone() {}
void markSelected(bool) {}
void enterAdminMode() {}
void exitAdminMode() {}
void oneGoneNow() {}
