// The password dialog's geometry at the DPIs people use.
#include <gtest/gtest.h>

#include <ostream>

#include "marks/password_layout.h"

std::ostream& operator<<(std::ostream& os, const PwdBox& b) {
    return os << "(" << b.x << "," << b.y << "," << b.w << "," << b.h << ")";
}

TEST(PwdLayout, WorkedValues) {
    struct Case {
        int dpi;
        int windowW, windowH;
        PwdBox prompt, edit, ok, cancel;
    };
    const Case cases[] = {
        {96, 380, 160, {12, 12, 340, 22}, {12, 38, 340, 24}, {192, 68, 76, 26}, {276, 68, 76, 26}},
        {0, 380, 160, {12, 12, 340, 22}, {12, 38, 340, 24}, {192, 68, 76, 26}, {276, 68, 76, 26}},
        {-5, 380, 160, {12, 12, 340, 22}, {12, 38, 340, 24}, {192, 68, 76, 26}, {276, 68, 76, 26}},
        {120, 475, 200, {15, 15, 429, 27}, {15, 47, 429, 30}, {244, 85, 95, 32}, {349, 85, 95, 32}},
        {144, 570, 240, {18, 18, 518, 33}, {18, 57, 518, 36}, {296, 102, 114, 39}, {422, 102, 114, 39}},
    };
    for (const Case& c : cases) {
        const PwdLayout l = pwdLayout(c.dpi);
        EXPECT_EQ(l.windowW, c.windowW) << c.dpi;
        EXPECT_EQ(l.windowH, c.windowH) << c.dpi;
        EXPECT_EQ(l.prompt, c.prompt) << c.dpi;
        EXPECT_EQ(l.edit, c.edit) << c.dpi;
        EXPECT_EQ(l.ok, c.ok) << c.dpi;
        EXPECT_EQ(l.cancel, c.cancel) << c.dpi;
    }
}

// At every DPI the rows follow each other without touching, the buttons stand side by side
// with a gap, right-aligned with the text rows, and everything keeps the margin.
TEST(PwdLayout, RowsAndButtonsNeverOverlapAtAnyDpi) {
    for (int dpi = 72; dpi <= 480; dpi += 12) {
        const PwdLayout l = pwdLayout(dpi);
        const int m = l.prompt.x;
        EXPECT_LE(l.prompt.y + l.prompt.h, l.edit.y) << dpi;
        EXPECT_LT(l.edit.y + l.edit.h, l.ok.y) << dpi;
        EXPECT_EQ(l.ok.y, l.cancel.y) << dpi;
        EXPECT_LT(l.ok.x + l.ok.w, l.cancel.x) << dpi;
        EXPECT_GE(l.ok.x, m) << dpi;
        EXPECT_EQ(l.cancel.x + l.cancel.w, l.edit.x + l.edit.w) << dpi;
        EXPECT_EQ(l.edit.x, m) << dpi;
        // Room is left on the right for the margin and the window's side frames.
        EXPECT_LE(l.edit.x + l.edit.w + m + 16, l.windowW) << dpi;
    }
}
