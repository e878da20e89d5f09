#include "residue/review_layout.h"

#include <algorithm>

#include "ui/scaling.h"

namespace {
// Design values at 96 DPI.
constexpr int kMargin = 10;
constexpr int kTipHeight = 24;
constexpr int kTipToList = 6;
constexpr int kListToButtons = 8;
constexpr int kButtonWidth = 84;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 8;
constexpr int kColumnRoom = 24;  // keeps the column clear of the vertical scroll bar
// Unscaled limits: they guard against nonsense sizes, not design distances.
constexpr int kMinUsable = 100;
constexpr int kMinListHeight = 40;
}  // namespace

ReviewSize reviewWindowSize(int dpi) { return {scaleFor(880, dpi), scaleFor(560, dpi)}; }

ReviewSize reviewMinTrackSize(int dpi) { return {scaleFor(640, dpi), scaleFor(420, dpi)}; }

std::optional<ReviewLayout> reviewLayout(int clientW, int clientH, int dpi) {
    const auto s = [dpi](int v) { return scaleFor(v, dpi); };
    const int m = s(kMargin);
    const int w = clientW - 2 * m;
    if (w < kMinUsable || clientH - 2 * m < kMinUsable) return std::nullopt;

    // The buttons end three margins above the bottom edge.
    const int buttonsY = clientH - 3 * m - s(kButtonHeight);
    const int listY = m + s(kTipHeight) + s(kTipToList);
    const int cancelX = w + m - s(kButtonWidth);

    ReviewLayout l;
    l.tip = {m, m, w, s(kTipHeight)};
    l.list = {m, listY, w, std::max(buttonsY - listY - s(kListToButtons), kMinListHeight)};
    l.cancel = {cancelX, buttonsY, s(kButtonWidth), s(kButtonHeight)};
    l.ok = {cancelX - s(kButtonGap) - s(kButtonWidth), buttonsY, s(kButtonWidth), s(kButtonHeight)};
    l.columnWidth = w - s(kColumnRoom);
    return l;
}
