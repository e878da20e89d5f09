// The main window's geometry as plain arithmetic: where each control goes for a client
// size, DPI and administrator mode, how wide the list columns are, the smallest window
// the user may drag to. No window is touched here, so every rule can be checked with
// numbers; main_window_win.cpp applies the results.
#pragma once
#include <array>
#include <optional>

#include "ui/scaling.h"


struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const Rect&) const = default;
};

// Positions of the main window's controls, in client coordinates.
struct MainLayout {
    Rect filter;
    Rect refresh;
    Rect uninstall;
    Rect sweep;
    Rect list;
    Rect status;
};

// Nothing when the usable width (client width less both margins) is below 100 pixels:
// a minimised or absurdly narrow window keeps the previous geometry.
std::optional<MainLayout> mainLayout(int clientW, int clientH, int dpi, bool adminMode);

// Widths of the five list columns, column 0 first. Nothing when the room left for them
// (client width less margins and scroll bar) is 0 or less.
std::optional<std::array<int, 5>> columnWidths(int clientW, int dpi);

struct TrackSize {
    int w = 0;
    int h = 0;
    bool operator==(const TrackSize&) const = default;
};
TrackSize minTrackSize(int dpi);
