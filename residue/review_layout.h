// The review window's geometry as plain arithmetic: its opening size, the smallest size the
// user may drag it to, and where its four controls and the list's column go for a client
// size and DPI. review_dialog_win.cpp applies the results.
#pragma once
#include <optional>

struct ReviewRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const ReviewRect&) const = default;
};

struct ReviewLayout {
    ReviewRect tip;
    ReviewRect list;
    ReviewRect ok;
    ReviewRect cancel;
    int columnWidth = 0;  // the list's single column
    bool operator==(const ReviewLayout&) const = default;
};

struct ReviewSize {
    int w = 0;
    int h = 0;
    bool operator==(const ReviewSize&) const = default;
};

// Outer size of the window when it opens.
ReviewSize reviewWindowSize(int dpi);
// The minimum tracking size.
ReviewSize reviewMinTrackSize(int dpi);
// Nothing when the client area is too small to lay out (width or height less both margins
// below 100 pixels): the controls then keep their last positions.
std::optional<ReviewLayout> reviewLayout(int clientW, int clientH, int dpi);
