/*
 * Integer DPI arithmetic: at 144 DPI, scaleFor(10) gives 15 and fontHeight(9) gives -18.
 */
#include "ui/scaling.h"

int scaleFor(int v, int dpi) {
    const int d = dpi > 0 ? dpi : 96;
    return v * d / 96;
}

int fontHeight(int pointSize, int dpi) {
    const int d = dpi > 0 ? dpi : 96;
    return -(pointSize * 96 / 72) * d / 96;
}
