// The review window's geometry rules, checked against worked examples at 96, 120 and 144 DPI.
#include <gtest/gtest.h>

#include "residue/review_layout.h"

// Failure messages show rectangles as numbers.
std::ostream& operator<<(std::ostream& os, const ReviewRect& r) {
    return os << "(" << r.x << "," << r.y << "," << r.w << "," << r.h << ")";
}

TEST(ReviewLayout, WorkedExamples) {
    struct Case {
        int w, h, dpi;
        ReviewLayout want;
    } cases[] = {
        // At 96 DPI: tip (10, 10, W-20, 24), list (10, 40, W-20, H-106), OK (W-186, H-58),
        // Cancel (W-94, H-58), both 84 x 28, column W-44.
        {864, 521, 96, {{10, 10, 844, 24}, {10, 40, 844, 415}, {678, 463, 84, 28}, {770, 463, 84, 28}, 820}},
        {624, 381, 96, {{10, 10, 604, 24}, {10, 40, 604, 275}, {438, 323, 84, 28}, {530, 323, 84, 28}, 580}},
        // dpi not read yet behaves as 96.
        {864, 521, 0, {{10, 10, 844, 24}, {10, 40, 844, 415}, {678, 463, 84, 28}, {770, 463, 84, 28}, 820}},
        // 144 DPI: margin 15, tip 36, gap 9, gap 12, buttons 126 x 42, column room 36.
        {1300, 800, 144,
         {{15, 15, 1270, 36}, {15, 60, 1270, 641}, {1021, 713, 126, 42}, {1159, 713, 126, 42}, 1234}},
        // 120 DPI truncates every scaled value on its own: margin 12, gap 7, buttons 105 x 35.
        {1000, 700, 120, {{12, 12, 976, 30}, {12, 49, 976, 570}, {768, 629, 105, 35}, {883, 629, 105, 35}, 946}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.dpi);
        const auto l = reviewLayout(c.w, c.h, c.dpi);
        ASSERT_TRUE(l.has_value());
        EXPECT_EQ(l->tip, c.want.tip);
        EXPECT_EQ(l->list, c.want.list);
        EXPECT_EQ(l->ok, c.want.ok);
        EXPECT_EQ(l->cancel, c.want.cancel);
        EXPECT_EQ(l->columnWidth, c.want.columnWidth);
        // Cancel's right edge sits on the right margin, the buttons end three margins up.
        const int m = c.want.tip.x;
        EXPECT_EQ(l->cancel.x + l->cancel.w, c.w - m);
        EXPECT_EQ(l->ok.y + l->ok.h, c.h - 3 * m);
    }
}

TEST(ReviewLayout, NothingWhenWidthOrHeightLessMarginsIsBelow100UnscaledPixels) {
    struct Case {
        int w, h, dpi;
        bool laidOut;
    } cases[] = {
        {119, 500, 96, false}, {120, 500, 96, true},   // 120 - 2 * 10 = 100
        {800, 119, 96, false}, {800, 120, 96, true},
        {129, 500, 144, false}, {130, 500, 144, true},  // 100 is not scaled: 130 - 2 * 15
        {800, 129, 144, false}, {800, 130, 144, true},
        {0, 0, 96, false},  // minimised
        {-10, 500, 96, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reviewLayout(c.w, c.h, c.dpi).has_value(), c.laidOut) << c.w << "x" << c.h << " at " << c.dpi;
}

TEST(ReviewLayout, ListKeepsAtLeast40UnscaledPixels) {
    struct Case {
        int h, dpi, listH;
    } cases[] = {
        {120, 96, 40},   // 120 - 106 = 14, raised to 40
        {146, 96, 40},   // exactly at the floor
        {147, 96, 41},
        {130, 144, 40},  // the floor is not scaled either
    };
    for (const auto& c : cases) {
        const auto l = reviewLayout(800, c.h, c.dpi);
        ASSERT_TRUE(l.has_value()) << c.h;
        EXPECT_EQ(l->list.h, c.listH) << c.h << " at " << c.dpi;
    }
}

TEST(ReviewLayout, ColumnFollowsTheWidth) {
    for (int w : {120, 500, 864, 1500, 2500}) {
        const auto l = reviewLayout(w, 500, 96);
        ASSERT_TRUE(l.has_value());
        EXPECT_EQ(l->columnWidth, w - 44) << w;
    }
}

TEST(ReviewWindowSize, OpensAt880x560AndStopsAt640x420ScaledByDpi) {
    struct Case {
        int dpi;
        ReviewSize open, min;
    } cases[] = {
        {96, {880, 560}, {640, 420}},
        {0, {880, 560}, {640, 420}},
        {-1, {880, 560}, {640, 420}},
        {120, {1100, 700}, {800, 525}},
        {144, {1320, 840}, {960, 630}},
        {192, {1760, 1120}, {1280, 840}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reviewWindowSize(c.dpi), c.open) << c.dpi;
        EXPECT_EQ(reviewMinTrackSize(c.dpi), c.min) << c.dpi;
    }
}
