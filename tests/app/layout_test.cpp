// The main window's geometry rules, checked against the worked examples at 96 and 144 DPI.
#include <gtest/gtest.h>

#include "app/layout.h"

// scaleFor gives v * dpi / 96 in integer arithmetic, truncated, and treats a dpi of zero or below
// as 96. For example, 76 at 144 gives 10944 / 96 = 114.
TEST(ScaleFor, TruncatesAndTreatsUnreadDpiAs96) {
    struct Case {
        int v, dpi, want;
    } cases[] = {
        {10, 96, 10}, {10, 144, 15}, {10, 120, 12},  // 12.5 truncates
        {76, 144, 114}, {1, 144, 1},                  // 1.5 truncates
        {10, 0, 10},  {10, -1, 10},  {640, 0, 640},
    };
    for (const auto& c : cases) EXPECT_EQ(scaleFor(c.v, c.dpi), c.want) << c.v << " at " << c.dpi;
}

// Worked example at 96 DPI and width 1000: Uninstall ends at 990 (914 + 76), Refresh sits 8 to its
// left at 830, and the filter fills 10..822, which makes 812. In admin mode the Sweep button (90
// plus a gap of 8) goes in front of Uninstall at 816, which shifts Refresh to 732 and shrinks the
// filter by 98 to 714. The list starts at 10 + 28 + 8 = 46, and the status line sits 4 below it at
// 574, indented by 2.
TEST(MainLayout, WorkedExamples) {
    struct Case {
        int w, h, dpi;
        bool admin;
        MainLayout want;
    } cases[] = {
        {1000, 600, 96, false,
         {{10, 10, 812, 28}, {830, 9, 76, 28}, {914, 9, 76, 28}, {914, 9, 90, 28}, {10, 46, 980, 524},
          {12, 574, 980, 24}}},
        {1000, 600, 96, true,
         {{10, 10, 714, 28}, {732, 9, 76, 28}, {914, 9, 76, 28}, {816, 9, 90, 28}, {10, 46, 980, 524},
          {12, 574, 980, 24}}},
        // At 144 DPI margin 15, control height 42, button 114, gap 12, sweep 135, status 36;
        // the buttons still sit one unscaled pixel above the filter box.
        {1500, 900, 144, false,
         {{15, 15, 1218, 42}, {1245, 14, 114, 42}, {1371, 14, 114, 42}, {1371, 14, 135, 42},
          {15, 69, 1470, 786}, {18, 861, 1470, 36}}},
        {1500, 900, 144, true,
         {{15, 15, 1071, 42}, {1098, 14, 114, 42}, {1371, 14, 114, 42}, {1224, 14, 135, 42},
          {15, 69, 1470, 786}, {18, 861, 1470, 36}}},
        // dpi not read yet behaves as 96.
        {1000, 600, 0, false,
         {{10, 10, 812, 28}, {830, 9, 76, 28}, {914, 9, 76, 28}, {914, 9, 90, 28}, {10, 46, 980, 524},
          {12, 574, 980, 24}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.dpi << (c.admin ? " admin" : ""));
        // All six rects are compared separately, so a failure names the control that is off.
        const auto l = mainLayout(c.w, c.h, c.dpi, c.admin);
        ASSERT_TRUE(l.has_value());
        EXPECT_EQ(l->filter, c.want.filter);
        EXPECT_EQ(l->refresh, c.want.refresh);
        EXPECT_EQ(l->uninstall, c.want.uninstall);
        EXPECT_EQ(l->sweep, c.want.sweep);
        EXPECT_EQ(l->list, c.want.list);
        EXPECT_EQ(l->status, c.want.status);
    }
}

// The width left after both margins must be at least 100, and that 100 is not scaled. At 96 DPI
// 120 - 2 * 10 = 100 passes, and 119 leaves 99. Zero and negative widths fail too.
TEST(MainLayout, RefusesBelowUsableWidthOf100UnscaledPixels) {
    struct Case {
        int w, dpi;
        bool laidOut;
    } cases[] = {
        {0, 96, false},   {119, 96, false}, {120, 96, true},
        {129, 144, false}, {130, 144, true},  // 100 is not scaled: 130 - 2 * 15 = 100
        {-5, 96, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mainLayout(c.w, 600, c.dpi, false).has_value(), c.laidOut) << c.w << " at " << c.dpi;
    EXPECT_FALSE(mainLayout(0, 0, 96, true).has_value());  // minimised
}

// The list height is h - 46 - 24 - 10 + 4 at 96 DPI, with a floor of 50 that is not scaled. The
// status line follows it at list.y + list.h + 4. For example, 127 gives 51 and a status line at 46
// + 51 + 4 = 101.
TEST(MainLayout, ListIsAtLeast50UnscaledPixelsAndStatusFollowsIt) {
    struct Case {
        int h, dpi, listH, statusY;
    } cases[] = {
        {100, 96, 50, 100},   // 100 - 46 - 24 - 10 + 4 = 24, raised to 50
        {127, 96, 51, 101},   // just above the floor
        {100, 144, 50, 125},  // floor stays 50 at 144 DPI, the gap below it scales to 6
        {0, 96, 50, 100},
    };
    for (const auto& c : cases) {
        const auto l = mainLayout(1000, c.h, c.dpi, false);
        ASSERT_TRUE(l.has_value());
        EXPECT_EQ(l->list.h, c.listH) << c.h << " at " << c.dpi;
        EXPECT_EQ(l->status.y, c.statusY) << c.h << " at " << c.dpi;
    }
}

// The width left is w minus two scaled 20s. The name column gets that width minus the other four
// scaled columns (210, 110, 100, 110), but never less than scaleFor(220). For example, at 144 DPI
// and width 1000: 970 - 795 = 175, which is raised to 330.
TEST(ColumnWidths, NameColumnTakesTheRestButNotBelow220) {
    using W = std::array<int, 5>;
    struct Case {
        int w, dpi;
        W want;
    } cases[] = {
        {1000, 96, {430, 210, 110, 100, 110}},
        {700, 96, {220, 210, 110, 100, 110}},   // room 660: the list scrolls sideways
        {1071, 96, {501, 210, 110, 100, 110}},
        {1500, 144, {645, 315, 165, 150, 165}},
        {1000, 144, {330, 315, 165, 150, 165}},
        {41, 96, {220, 210, 110, 100, 110}},    // room 1
        {1000, 0, {430, 210, 110, 100, 110}},
    };
    for (const auto& c : cases) {
        const auto w = columnWidths(c.w, c.dpi);
        ASSERT_TRUE(w.has_value()) << c.w << " at " << c.dpi;
        EXPECT_EQ(*w, c.want) << c.w << " at " << c.dpi;
    }
}

TEST(ColumnWidths, NothingWithoutRoom) {
    // A width that leaves nothing after both margins yields no widths at all, but a single pixel
    // is already enough.
    EXPECT_FALSE(columnWidths(40, 96).has_value());  // 40 - 20 - 20 = 0
    EXPECT_FALSE(columnWidths(0, 96).has_value());
    EXPECT_FALSE(columnWidths(60, 144).has_value());  // 60 - 30 - 30 = 0
    EXPECT_TRUE(columnWidths(61, 144).has_value());
}

// The base of 760 x 460 is scaled through scaleFor. At 120 DPI that gives 950 x 575, and a dpi of
// zero counts as 96.
TEST(MinTrackSize, ScalesWithDpi) {
    EXPECT_EQ(minTrackSize(96), (TrackSize{760, 460}));
    EXPECT_EQ(minTrackSize(144), (TrackSize{1140, 690}));
    EXPECT_EQ(minTrackSize(120), (TrackSize{950, 575}));
    EXPECT_EQ(minTrackSize(0), (TrackSize{760, 460}));
}

// The point size first becomes 96-DPI pixels by integer division by 72, is negated, and is then
// scaled by dpi / 96. For example, 11 pt: 1056 / 72 = 14.67 truncates to 14, and 14 at 144 gives
// 21.
TEST(FontHeight, IntegerArithmeticLeftToRight) {
    struct Case {
        int pt, dpi, want;
    } cases[] = {
        {9, 96, -12}, {9, 120, -15}, {9, 144, -18}, {9, 0, -12},
        {10, 96, -13},   // 13.33 truncated before scaling
        {10, 120, -16},  // -13 * 120 / 96 = -16.25, truncated toward zero
        {11, 144, -21},  // 14 * 1.5
        {12, 96, -16},
    };
    for (const auto& c : cases) EXPECT_EQ(fontHeight(c.pt, c.dpi), c.want) << c.pt << "pt at " << c.dpi;
}
