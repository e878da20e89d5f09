#include "marks/password_layout.h"

#include "ui/scaling.h"

namespace {
constexpr int kWindowW = 380;
constexpr int kWindowH = 160;
constexpr int kMargin = 12;
constexpr int kButtonW = 76;
constexpr int kButtonH = 26;
constexpr int kButtonGap = 8;
// Room for the window's side frames, which the system draws at its own size: the controls
// are measured from the window's width, not the client area's.
constexpr int kFrameRoom = 16;
}  // namespace

PwdLayout pwdLayout(int dpi) {
    const auto s = [dpi](int v) { return scaleFor(v, dpi); };
    const int m = s(kMargin);
    const int w = s(kWindowW) - 2 * m;
    const int b = s(kButtonW);
    const int buttonsY = m + s(56);

    PwdLayout l;
    l.windowW = s(kWindowW);
    l.windowH = s(kWindowH);
    l.prompt = {m, m, w - kFrameRoom, s(22)};
    l.edit = {m, m + s(26), w - kFrameRoom, s(24)};
    l.ok = {w + m - 2 * b - s(kButtonGap) - kFrameRoom, buttonsY, b, s(kButtonH)};
    l.cancel = {w + m - b - kFrameRoom, buttonsY, b, s(kButtonH)};
    return l;
}
