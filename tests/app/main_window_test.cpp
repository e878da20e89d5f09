// The real main window, created in this process on the test display: its controls, their
// layout, the filter placeholder and the messages the window procedure answers itself.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/layout.h"
#include "app/main_window.h"
#include "app/program_list.h"
#include "base/text.h"
#include "support/entries.h"
#include "support/gui.h"
#include "uninstall/single_uninstall.h"

namespace {

// This holds the window procedure from before the spy was installed. spyProc passes every message
// on to it.
WNDPROC originalProc = nullptr;
bool liftMinTrack = false;  // lets a test make the client smaller than the window allows
std::vector<std::pair<std::string, bool>> filterChanges;  // (text, placeholderShown) at EN_CHANGE
// This is the outer window size, captured once before any test resizes the window.
SIZE createdSize{};

// Sits in front of wndProc: records what the filter sees at each EN_CHANGE, and can lift
// the minimum tracking size so that tiny client areas can be tested.
LRESULT CALLBACK spyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The text and flag are recorded before the window handles EN_CHANGE, which is also what its
    // own handler will read.
    if (msg == WM_COMMAND && LOWORD(wParam) == idFilter && HIWORD(wParam) == EN_CHANGE)
        filterChanges.emplace_back(getText(hwndFilter), placeholderShown);
    const LRESULT r = CallWindowProcW(originalProc, hwnd, msg, wParam, lParam);
    // The minimum size is set after forwarding, so it overrides the one wndProc wrote into the
    // MINMAXINFO.
    if (msg == WM_GETMINMAXINFO && liftMinTrack) reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {1, 1};
    return r;
}

// The shared test window, with the spy in front of its procedure.
HWND mainWindow() {
    // The static initializer runs once per process, so the spy is installed only once and
    // createdSize is taken before any resize. When creation fails, null is returned and nothing is
    // subclassed.
    static HWND hwnd = [] {
        HWND w = testMainWindow();
        if (!w) return w;
        RECT r{};
        GetWindowRect(w, &r);
        createdSize = {r.right - r.left, r.bottom - r.top};
        originalProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&spyProc)));
        SetForegroundWindow(w);
        pump();
        return w;
    }();
    return hwnd;
}

class MainWindow : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(mainWindow(), nullptr); }
    // This undoes the globals that tests change. It does not lay the window out again, so every
    // layout test sets its own client size first.
    void TearDown() override {
        dpi = 96;
        adminMode = false;
        busy = false;
        liftMinTrack = false;
    }
};

// Resizes the window so that its client area is w x h.
void setClientSize(int w, int h) {
    RECT win{}, client{};
    GetWindowRect(hwndMain, &win);
    GetClientRect(hwndMain, &client);
    // dx and dy are the frame and caption sizes. For example, a 119 x 600 client needs a window of
    // 119 + dx by 600 + dy.
    const int dx = (win.right - win.left) - client.right;
    const int dy = (win.bottom - win.top) - client.bottom;
    // liftMinTrack is set only around SetWindowPos, because the WM_GETMINMAXINFO it triggers is
    // sent during that call. Without it, the system would hold the window to 760 x 460.
    liftMinTrack = true;
    SetWindowPos(hwndMain, nullptr, 0, 0, w + dx, h + dy, SWP_NOZORDER | SWP_NOACTIVATE);
    liftMinTrack = false;
    pump();
    GetClientRect(hwndMain, &client);
    ASSERT_EQ(client.right, w);
    ASSERT_EQ(client.bottom, h);
}

Rect childRect(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    // The RECT is passed as two POINTs, turning screen coordinates into main-window client
    // coordinates.
    MapWindowPoints(nullptr, hwndMain, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

struct Placement {
    Rect filter, refresh, uninstall, sweep, list, status;
    // The defaulted == lets a whole placement be compared at once for "nothing moved" checks.
    bool operator==(const Placement&) const = default;
};
Placement placement() {
    return {childRect(hwndFilter), childRect(hwndRefresh), childRect(hwndUninstall),
            childRect(hwndSweep),  childRect(hwndList),    childRect(hwndStatus)};
}
void expectPlacement(const MainLayout& want) {
    EXPECT_EQ(childRect(hwndFilter), want.filter);
    EXPECT_EQ(childRect(hwndRefresh), want.refresh);
    EXPECT_EQ(childRect(hwndUninstall), want.uninstall);
    EXPECT_EQ(childRect(hwndSweep), want.sweep);
    EXPECT_EQ(childRect(hwndList), want.list);
    EXPECT_EQ(childRect(hwndStatus), want.status);
}

std::vector<int> columnWidthsNow() {
    std::vector<int> w;
    for (int i = 0; i < 5; ++i) w.push_back(static_cast<int>(SendMessageW(hwndList, LVM_GETCOLUMNWIDTH, i, 0)));
    return w;
}

std::string className(HWND w) {
    // The name is lower-cased so that comparisons ignore its case. Names over 63 characters would
    // be cut off.
    wchar_t buf[64] = {};
    GetClassNameW(w, buf, 64);
    return toLower(fromWide(buf));
}

}  // namespace

TEST_F(MainWindow, IsCreatedAt1000x640WithTitleAndDpi) {
    // 1000 x 640 is the outer window size, not the client area.
    EXPECT_EQ(createdSize.cx, 1000);
    EXPECT_EQ(createdSize.cy, 640);
    EXPECT_EQ(getText(hwndMain), "Quillmore v1.2.4");
    EXPECT_EQ(className(hwndMain), "quillmorenative");
    EXPECT_EQ(GetWindowLongW(hwndMain, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(dpi, 96);
}

TEST_F(MainWindow, CreatesSixControlsInOrder) {
    struct Want {
        HWND handle;
        int id;
        const char* cls;
        const char* caption;
        LONG style;
        LONG exStyle;
        bool visible;
    } want[] = {
        {hwndFilter, idFilter, "edit", kFilterPlaceholder, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, true},
        {hwndRefresh, idRefresh, "button", "刷新", WS_TABSTOP, 0, true},
        {hwndUninstall, idUninstall, "button", "卸载", WS_TABSTOP, 0, true},
        {hwndSweep, idSweep, "button", "Quillmore", WS_TABSTOP, 0, false},
        {hwndList, idList, "syslistview32", "", WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 0, true},
        // Setting the placeholder filters the (still empty) list, which writes the counts.
        {hwndStatus, idStatus, "static", "共 0 个程序，合计 0 B", 0, 0, true},
    };
    // The walk follows sibling order. The final null check proves there are exactly six children.
    HWND child = GetWindow(hwndMain, GW_CHILD);
    for (const auto& w : want) {
        SCOPED_TRACE(w.id);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child, w.handle);  // sibling order is creation order
        EXPECT_EQ(GetDlgCtrlID(child), w.id);
        EXPECT_EQ(GetParent(child), hwndMain);
        EXPECT_EQ(className(child), w.cls);
        EXPECT_EQ(getText(child), w.caption);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        // This checks only that the listed bits are set, so other style bits are allowed. Only
        // WS_EX_CLIENTEDGE is checked among the extended styles.
        EXPECT_EQ(style & w.style, w.style);
        EXPECT_TRUE(style & WS_CHILD);
        EXPECT_EQ(IsWindowVisible(child) != FALSE, w.visible);
        EXPECT_EQ(GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, w.exStyle);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr);
    // Plain push buttons, multiple selection, left-aligned status text.
    for (HWND b : {hwndRefresh, hwndUninstall, hwndSweep}) EXPECT_EQ(GetWindowLongW(b, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    EXPECT_FALSE(GetWindowLongW(hwndList, GWL_STYLE) & LVS_SINGLESEL);
    EXPECT_EQ(GetWindowLongW(hwndStatus, GWL_STYLE) & SS_TYPEMASK, SS_LEFT);
}

TEST_F(MainWindow, ListHasFiveColumnsAndExtendedStyles) {
    // The extended styles must match this exact value, not just contain bits.
    EXPECT_EQ(SendMessageW(hwndList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x10031);
    struct Want {
        const char* caption;
        int fmt;
    } want[] = {{"程序名称", LVCFMT_LEFT}, {"发布者", LVCFMT_LEFT}, {"版本", LVCFMT_LEFT},
                {"大小", LVCFMT_RIGHT},    {"安装日期", LVCFMT_LEFT}};
    for (int i = 0; i < 5; ++i) {
        wchar_t buf[64] = {};
        LVCOLUMNW col{};
        col.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM;
        col.pszText = buf;
        col.cchTextMax = 64;
        ASSERT_TRUE(SendMessageW(hwndList, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&col))) << i;
        EXPECT_EQ(fromWide(buf), want[i].caption);
        // Only the justification bits are compared. The size column is the only right-aligned one.
        EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, want[i].fmt);
        EXPECT_EQ(col.iSubItem, i);
    }
    LVCOLUMNW extra{};
    extra.mask = LVCF_FMT;
    // Asking for a sixth column fails, so the list has exactly five.
    EXPECT_FALSE(SendMessageW(hwndList, LVM_GETCOLUMNW, 5, reinterpret_cast<LPARAM>(&extra)));
}

TEST_F(MainWindow, FontsGoToAllButTheSweepButton) {
    ASSERT_NE(uiFont, nullptr);
    for (HWND w : {hwndFilter, hwndRefresh, hwndUninstall, hwndList, hwndStatus})
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)), uiFont);
    // A WM_GETFONT result of 0 means the Sweep button was never given a font.
    EXPECT_EQ(SendMessageW(hwndSweep, WM_GETFONT, 0, 0), 0);

    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(uiFont, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    // -12 is fontHeight(9, 96).
    EXPECT_EQ(lf.lfHeight, -12);
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_EQ(fromWide(lf.lfFaceName), "Microsoft YaHei UI");
    EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
    EXPECT_FALSE(lf.lfItalic || lf.lfUnderline || lf.lfStrikeOut);

    // makeFont reads the global dpi, so 144 gives fontHeight(9, 144) = -18. The test deletes the
    // font it was given, and TearDown resets dpi.
    dpi = 144;
    HFONT bold = makeFont(9, true);
    ASSERT_EQ(GetObjectW(bold, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    DeleteObject(bold);
    EXPECT_EQ(lf.lfHeight, -18);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
}

TEST_F(MainWindow, PlaceholderComesAndGoesWithFocus) {
    ASSERT_TRUE(placeholderShown);
    ASSERT_EQ(getText(hwndFilter), kFilterPlaceholder);
    filterChanges.clear();

    // Gaining focus on the placeholder clears the text and the flag.
    SetFocus(hwndFilter);
    pump();
    ASSERT_EQ(GetFocus(), hwndFilter);
    EXPECT_FALSE(placeholderShown);
    EXPECT_EQ(getText(hwndFilter), "");

    SetFocus(hwndList);  // left empty: the placeholder comes back
    pump();
    EXPECT_TRUE(placeholderShown);
    EXPECT_EQ(getText(hwndFilter), kFilterPlaceholder);

    // Blank input, ASCII or ideographic spaces, counts as empty.
    for (const char* blank : {"   ", "\xE3\x80\x80\t"}) {
        SetFocus(hwndFilter);
        setText(hwndFilter, blank);
        SetFocus(hwndList);
        pump();
        EXPECT_TRUE(placeholderShown) << blank;
        EXPECT_EQ(getText(hwndFilter), kFilterPlaceholder);
    }

    // Real input stays, also when focus comes back.
    SetFocus(hwndFilter);
    // Real input is kept as typed, spaces included, across losing and regaining focus.
    setText(hwndFilter, " 微软 ");
    SetFocus(hwndList);
    SetFocus(hwndFilter);
    pump();
    EXPECT_FALSE(placeholderShown);
    EXPECT_EQ(getText(hwndFilter), " 微软 ");

    // Whatever EN_CHANGE saw: the placeholder text only ever with the flag set, and the
    // flag only ever with the placeholder text, so it never becomes a filter.
    ASSERT_FALSE(filterChanges.empty()) << "setting the text raises EN_CHANGE";
    bool sawEmptied = false;
    for (const auto& [text, shown] : filterChanges) {
        // The flag must be set exactly when the text is the placeholder.
        EXPECT_EQ(shown, text == kFilterPlaceholder) << "text '" << text << "' flag " << shown;
        sawEmptied |= text.empty() && !shown;
    }
    // Gaining focus on the placeholder sets the text to "" with the flag cleared. That raises
    // EN_CHANGE and applies an empty filter.
    EXPECT_TRUE(sawEmptied) << "gaining focus on the placeholder re-applies an empty filter";

    // The test ends with the placeholder shown, as the other tests expect.
    SetFocus(hwndFilter);
    setText(hwndFilter, "");
    SetFocus(hwndList);
    pump();
    EXPECT_TRUE(placeholderShown);
}

TEST_F(MainWindow, FilterColoursGreyWhilePlaceholderShows) {
    // A memory DC is enough, because the handler only sets colours and returns a brush.
    HDC dc = CreateCompatibleDC(nullptr);
    const bool saved = placeholderShown;
    for (bool shown : {true, false}) {
        placeholderShown = shown;
        SetTextColor(dc, RGB(1, 2, 3));
        SetBkColor(dc, RGB(4, 5, 6));
        const LRESULT r = SendMessageW(hwndMain, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(hwndFilter));
        EXPECT_EQ(r, reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH)));
        // 0xA0A0A0 is RGB(160, 160, 160) while the placeholder shows, and black otherwise. The
        // background is white in both cases.
        EXPECT_EQ(GetTextColor(dc), shown ? 0xA0A0A0u : 0u);
        EXPECT_EQ(GetBkColor(dc), 0xFFFFFFu);
    }
    placeholderShown = saved;

    // Any other edit control: 0 and the DC untouched.
    HWND other = createChild(L"EDIT", "", 0, 0, 4243);
    SetTextColor(dc, RGB(1, 2, 3));
    // For any other edit control the window returns 0 and leaves the DC untouched, so the default
    // colours apply.
    EXPECT_EQ(SendMessageW(hwndMain, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(other)),
              0);
    EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
    DestroyWindow(other);
    DeleteDC(dc);
}

TEST_F(MainWindow, MinimumTrackingSizeFollowsDpi) {
    // WM_GETMINMAXINFO is answered from the global dpi, matching minTrackSize.
    for (auto [d, w, h] : {std::tuple{96, 760, 460}, std::tuple{144, 1140, 690}}) {
        dpi = d;
        MINMAXINFO info{};
        SendMessageW(hwndMain, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.ptMinTrackSize.x, w) << d;
        EXPECT_EQ(info.ptMinTrackSize.y, h) << d;
    }
    // The system holds the window to it.
    dpi = 96;
    // With liftMinTrack off, the system enlarges the 300 x 200 request to the minimum.
    SetWindowPos(hwndMain, nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r{};
    GetWindowRect(hwndMain, &r);
    EXPECT_EQ(r.right - r.left, 760);
    EXPECT_EQ(r.bottom - r.top, 460);
}

TEST_F(MainWindow, LayoutMatchesTheWorkedExample) {
    setClientSize(1000, 600);
    // These are the same numbers as layout_test's worked examples, so the window applies
    // mainLayout exactly.
    expectPlacement({{10, 10, 812, 28}, {830, 9, 76, 28}, {914, 9, 76, 28}, {914, 9, 90, 28}, {10, 46, 980, 524},
                     {12, 574, 980, 24}});
    EXPECT_EQ(columnWidthsNow(), (std::vector<int>{430, 210, 110, 100, 110}));

    adminMode = true;
    // layout() is called directly after the flag changes. It moves the controls but does not show
    // Sweep.
    layout();
    expectPlacement({{10, 10, 714, 28}, {732, 9, 76, 28}, {914, 9, 76, 28}, {816, 9, 90, 28}, {10, 46, 980, 524},
                     {12, 574, 980, 24}});
    EXPECT_FALSE(IsWindowVisible(hwndSweep)) << "only administrator mode shows it, layout does not";
    adminMode = false;
    layout();
    EXPECT_EQ(childRect(hwndFilter).w, 812);
}

TEST_F(MainWindow, LayoutAt144Dpi) {
    dpi = 144;
    setClientSize(1500, 900);
    expectPlacement({{15, 15, 1218, 42}, {1245, 14, 114, 42}, {1371, 14, 114, 42}, {1371, 14, 135, 42},
                     {15, 69, 1470, 786}, {18, 861, 1470, 36}});
    EXPECT_EQ(columnWidthsNow(), (std::vector<int>{645, 315, 165, 150, 165}));
    setClientSize(1000, 600);
    // At width 1000 and 144 DPI the name column falls to its scaled floor of 330.
    EXPECT_EQ(columnWidthsNow(), (std::vector<int>{330, 315, 165, 150, 165}));
}

TEST_F(MainWindow, NarrowOrMinimisedWindowLeavesControlsInPlace) {
    setClientSize(1000, 600);
    const Placement before = placement();
    const auto widths = columnWidthsNow();

    // When the layout is refused, the window moves nothing and leaves the column widths as they
    // were.
    setClientSize(119, 600);  // usable width 99
    EXPECT_EQ(placement(), before);
    EXPECT_EQ(columnWidthsNow(), widths);

    setClientSize(1000, 600);
    // A minimised window has a 0 x 0 client area, which layout refuses like a narrow one.
    ShowWindow(hwndMain, SW_MINIMIZE);
    pump();
    EXPECT_EQ(placement(), before);
    ShowWindow(hwndMain, SW_RESTORE);
    pump();

    setClientSize(120, 600);  // usable width 100: laid out again
    // A usable width of exactly 100 is laid out again, and the list takes all of it.
    EXPECT_EQ(childRect(hwndList).w, 100);
}

TEST_F(MainWindow, ShortWindowGivesListFiftyPixels) {
    // The list is held at its floor of 50, so the status line at 100 starts past the client area's
    // bottom edge.
    setClientSize(1000, 100);
    EXPECT_EQ(childRect(hwndList), (Rect{10, 46, 980, 50}));
    EXPECT_EQ(childRect(hwndStatus), (Rect{12, 100, 980, 24}));  // below the client area
}

TEST_F(MainWindow, ColumnsFollowClientWidth) {
    setClientSize(1000, 600);
    EXPECT_EQ(columnWidthsNow(), (std::vector<int>{430, 210, 110, 100, 110}));
    setClientSize(700, 600);
    EXPECT_EQ(columnWidthsNow(), (std::vector<int>{220, 210, 110, 100, 110}));
    setClientSize(1200, 600);
    // 1200 - 40 - 530 = 630.
    EXPECT_EQ(columnWidthsNow()[0], 630);
}

namespace {
// This records each WM_ENABLE that the Uninstall button receives, in order, and enableSpy forwards
// every message on.
std::vector<BOOL> enableSeen;
WNDPROC buttonProc = nullptr;
LRESULT CALLBACK enableSpy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ENABLE) enableSeen.push_back(static_cast<BOOL>(wParam));
    return CallWindowProcW(buttonProc, hwnd, msg, wParam, lParam);
}
}  // namespace

TEST_F(MainWindow, JobFinishedClearsBusyAndEnablesUninstallButUnusedAppMessageDoesNot) {
    // A row is selected and no scan runs: once busy is clear, the button may be used.
    ASSERT_TRUE(pumpUntil([] { return !scanning; }));
    // A one-row list lets row 0 be selected, which the Uninstall button needs before it can be
    // enabled.
    ASSERT_TRUE(deliverScan({makeEntry("Job Tool")}));
    selectRows({0});
    buttonProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwndUninstall, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&enableSpy)));

    busy = true;
    // The button is disabled first because EnableWindow sends WM_ENABLE only on a change, so
    // enabling it afterwards shows up as TRUE.
    EnableWindow(hwndUninstall, FALSE);
    enableSeen.clear();
    // The unused WM_APP + 11 returns 0 and leaves busy and the button as they were.
    EXPECT_EQ(SendMessageW(hwndMain, WM_APP + 11, 0, 0), 0);
    EXPECT_TRUE(busy);
    EXPECT_FALSE(IsWindowEnabled(hwndUninstall));
    EXPECT_TRUE(enableSeen.empty());

    SendMessageW(hwndMain, msgJobFinished, 0, 0);
    EXPECT_FALSE(busy);
    // The rescan that follows may disable it again; the enabling must have happened first.
    ASSERT_FALSE(enableSeen.empty());
    EXPECT_EQ(enableSeen.front(), TRUE);

    // The button's own procedure is put back before the rescan that msgJobFinished starts is
    // waited for.
    SetWindowLongPtrW(hwndUninstall, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(buttonProc));
    EXPECT_TRUE(pumpUntil([] { return !scanning; }));
}

TEST_F(MainWindow, CustomDrawFromButtonsGetsDefaultDrawing) {
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdr.hwndFrom = hwndRefresh;
    cd.nmcd.hdr.idFrom = idRefresh;
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    // 0 is CDRF_DODEFAULT, so the buttons draw themselves.
    EXPECT_EQ(SendMessageW(hwndMain, WM_NOTIFY, idRefresh, reinterpret_cast<LPARAM>(&cd)), 0);

    // From the list the row painter answers.
    cd.nmcd.hdr.hwndFrom = hwndList;
    cd.nmcd.hdr.idFrom = idList;
    // The copy is taken before sending, so drawListRow gets the same input even if the handler
    // writes into cd.
    NMLVCUSTOMDRAW direct = cd;
    EXPECT_EQ(SendMessageW(hwndMain, WM_NOTIFY, idList, reinterpret_cast<LPARAM>(&cd)), drawListRow(&direct));
}

TEST_F(MainWindow, WindowTextHelpers) {
    setText(hwndStatus, "共 3 个程序");
    EXPECT_EQ(getText(hwndStatus), "共 3 个程序");
    setText(hwndStatus, std::string(600, 'x'));
    // getText reads through a 512-unit buffer, so 600 characters come back as 511.
    EXPECT_EQ(getText(hwndStatus), std::string(511, 'x'));  // 512-unit buffer
    setText(hwndStatus, std::string("ab\0cd", 5));            // a NUL means no text, not "ab"
    EXPECT_EQ(getText(hwndStatus), "");

    // The child is placed at the origin as a visible 10 x 10 control under the main window, with
    // the given id.
    HWND child = createChild(L"BUTTON", "临时", 0, 0, 4242);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), hwndMain);
    EXPECT_EQ(GetDlgCtrlID(child), 4242);
    EXPECT_EQ(GetWindowLongW(child, GWL_STYLE) & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(childRect(child), (Rect{0, 0, 10, 10}));
    EXPECT_EQ(getText(child), "临时");
    DestroyWindow(child);
}

TEST_F(MainWindow, MessageBoxIsOwnedByMainWindowAndReturnsTheButton) {
    for (int button : {IDYES, IDNO}) {
        std::atomic<HWND> owner{nullptr};
        std::string shownText;
        // msgBox blocks this thread modally, so a helper thread polls every 10 ms, up to 500
        // times, for the dialog with this caption. It reads the dialog's owner and text and then
        // posts the chosen button as a command.
        std::thread answer([&] {
            for (int i = 0; i < 500; ++i) {
                HWND box = FindWindowW(L"#32770", L"确认卸载");
                if (box) {
                    owner = GetWindow(box, GW_OWNER);
                    shownText = getText(GetDlgItem(box, 0xFFFF));  // the message text
                    PostMessageW(box, WM_COMMAND, button, 0);
                    return;
                }
                Sleep(10);
            }
        });
        // msgBox must return the id of the posted button, and the dialog must be owned by the main
        // window.
        const int got = msgBox("确定要卸载「测试程序」吗？", "确认卸载", MB_YESNO | MB_ICONWARNING);
        answer.join();
        EXPECT_EQ(got, button);
        EXPECT_EQ(owner.load(), hwndMain);
        EXPECT_EQ(shownText, "确定要卸载「测试程序」吗？");
    }
}
