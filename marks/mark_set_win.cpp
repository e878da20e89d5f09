#include "app/main_window.h"
#include "marks/mark_set.h"

void applyMarks(const std::vector<cloudMark>& marks) {
    replaceMarkSet(marks);  // releases markMu before the window is touched
    if (hwndMain) InvalidateRect(hwndList, nullptr, TRUE);
}
