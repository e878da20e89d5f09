// Placeholders for the operations the main window routes to but that live elsewhere:
// the sweep. Each does nothing until the real operation replaces it; delete
// an entry here when its owner implements it.
#include <windows.h>
#include <commctrl.h>

#include "app/main_window.h"
#include "marks/sweep.h"

void oneGoneNow() {}
