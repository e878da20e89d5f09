// The password dialog's geometry as plain arithmetic: its window size and where its four
// controls go, at a DPI. Design values are pixels at 96 DPI.
#pragma once

struct PwdBox {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const PwdBox&) const = default;
};

struct PwdLayout {
    int windowW = 0;  // the whole window, frame and caption included
    int windowH = 0;
    PwdBox prompt;
    PwdBox edit;
    PwdBox ok;
    PwdBox cancel;
};

PwdLayout pwdLayout(int dpi);
