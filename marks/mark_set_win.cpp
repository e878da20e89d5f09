#include "marks/mark_set.h"
#include "ui/messages.h"
#include "ui/window_util.h"

void applyMarks(const std::vector<cloudMark>& marks) {
    replaceMarkSet(marks);  // releases markMu before the window is touched
    if (hwndMain) InvalidateRect(GetDlgItem(hwndMain, idList), nullptr, TRUE);
}
