// Placeholders for the operations the main window routes to but that live elsewhere:
// marking, administrator mode and the sweep. Each does nothing until the real operation
// replaces it; delete an entry here when its owner implements it.
#include <windows.h>
#include <commctrl.h>

#include "app/main_window.h"
#include "marks/admin_mode.h"
#include "marks/marking.h"
#include "marks/sweep.h"

bool adminMode = false;

void markSelected(bool) {}
void enterAdminMode() {}
void exitAdminMode() {}
void oneGoneNow() {}
