/*
 * Turns a client size, DPI and administrator mode into control rectangles, list column widths and
 * the minimum window size. Design distances go through scaleFor, while the minimum-size guards
 * stay in raw pixels. Buttons are placed right to left from the right margin, and the filter box
 * takes the width left over.
 */
#include "app/layout.h"

#include <algorithm>

namespace {
// Design values of the main window at 96 DPI.
constexpr int kMargin = 10;
constexpr int kControlHeight = 28;
constexpr int kButtonWidth = 76;
constexpr int kGap = 8;
constexpr int kSweepWidth = 90;
constexpr int kStatusHeight = 24;
constexpr int kListToStatus = 4;
constexpr int kStatusIndent = 2;
// Unscaled limits: they guard against nonsense sizes, not design distances.
constexpr int kMinUsableWidth = 100;
constexpr int kMinListHeight = 50;
constexpr int kButtonLift = 1;  // buttons sit one pixel above the filter box

constexpr int kScrollBarRoom = 20;
constexpr std::array<int, 4> kFixedColumns = {210, 110, 100, 110};  // columns 1-4
constexpr int kMinNameColumn = 220;
}  // namespace

std::optional<MainLayout> mainLayout(int clientW, int clientH, int dpi, bool adminMode) {
    const auto s = [dpi](int v) { return scaleFor(v, dpi); };
    const int m = s(kMargin), c = s(kControlHeight), b = s(kButtonWidth), g = s(kGap);
    const int sw = s(kSweepWidth), t = s(kStatusHeight);

    const int usable = clientW - 2 * m;
    if (usable < kMinUsableWidth) return std::nullopt;

    const int xUninstall = clientW - m - b;
    // Outside administrator mode the sweep shares the uninstall slot, so refresh moves right. With
    // design values at width 1000, refresh sits at 830 instead of 732, and the filter box grows
    // from 714 to 812.
    const int xSweep = adminMode ? xUninstall - g - sw : xUninstall;
    const int xRefresh = xSweep - g - b;
    const int filterW = xRefresh - m - g;
    const int listY = m + c + g;
    // With design values and height 640: listY is 46 and listH is 564. The list is never shorter
    // than 50 pixels.
    const int listH = std::max(clientH - listY - t - m + s(kListToStatus), kMinListHeight);

    MainLayout l;
    l.filter = {m, m, filterW, c};
    l.refresh = {xRefresh, m - kButtonLift, b, c};
    l.uninstall = {xUninstall, m - kButtonLift, b, c};
    l.sweep = {xSweep, m - kButtonLift, sw, c};
    l.list = {m, listY, usable, listH};
    l.status = {m + s(kStatusIndent), listY + listH + s(kListToStatus), usable, t};
    return l;
}

std::optional<std::array<int, 5>> columnWidths(int clientW, int dpi) {
    const auto s = [dpi](int v) { return scaleFor(v, dpi); };
    const int room = clientW - 2 * s(kMargin) - s(kScrollBarRoom);
    if (room <= 0) return std::nullopt;

    std::array<int, 5> w{};
    int fixed = 0;
    for (std::size_t i = 0; i < kFixedColumns.size(); ++i) {
        w[i + 1] = s(kFixedColumns[i]);
        fixed += w[i + 1];
    }
    // The name column absorbs the rest: width 1000 gives room 960, fixed 530 and name 430. Below
    // that it stops at the scaled 220.
    w[0] = std::max(room - fixed, s(kMinNameColumn));
    return w;
}

TrackSize minTrackSize(int dpi) { return {scaleFor(760, dpi), scaleFor(460, dpi)}; }
