// The DPI rule every window follows, as plain arithmetic.
#pragma once

// Design values are pixels at 96 DPI; v becomes v * dpi / 96 (integers, truncating), with
// 96 standing in for a DPI that is not above 0 (not read yet, or unreadable).
int scaleFor(int v, int dpi);

// The LOGFONT height (negative: character height) of a point size at a DPI.
int fontHeight(int pointSize, int dpi);
