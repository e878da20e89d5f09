// The residue review dialog, opened for real with the main window as owner. While
// showResidueDialog blocks, a thread timer (dispatched by the dialog's own message loop on
// this thread) looks at the window and acts on it the way a user would: ticks and unticks
// rows, presses buttons, closes the window, drags its size.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "inventory/entry.h"
#include "residue/item.h"
#include "residue/review_dialog.h"
#include "residue/review_layout.h"
#include "support/gui.h"

namespace {

// The tip text the first child, a static control, must show; the test compares it with getText on
// that child.
constexpr const char* kTip = "扫出的残留项默认全部勾选。文件会移到回收站（可恢复），注册表项直接删除。";

// Every third item, where i % 3 == 2, is a key under HKCU in the 64-bit view, and the rest are
// files, so n = 5 gives file, file, key, file, file. The index in each name keeps the rows
// distinct.
ResidueList sampleItems(std::size_t n) {
    ResidueList items;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 3 == 2)
            items.push_back(makeKeyItem("HKCU", kHiveCurrentUser, kView64, "Software\\Acme\\键" + std::to_string(i)));
        else
            items.push_back(makeFileItem("C:\\Program Files\\Acme\\文件" + std::to_string(i) + ".dll"));
    }
    return items;
}

// ---- driving the dialog while it blocks -------------------------------------------------

// What the timer does once the dialog is up, on this (the UI) thread. A watchdog posts
// WM_QUIT when the dialog is still open long after, so a dialog that ignores how it was
// asked to close fails the test instead of hanging it.
struct Driver {
    // Runs once, on the dialog's handle, from inside the timer callback. It acts by reading state
    // or posting messages, which the dialog's loop then handles.
    std::function<void(HWND)> act;
    // Stops act from running again on later ticks.
    bool acted = false;
    // Set once the watchdog has posted WM_QUIT, so it posts only one.
    bool timedOut = false;
    std::chrono::steady_clock::time_point deadline;
};
// The only link between runDialog and driveTimer. It is non-null only while runDialog blocks, so a
// tick arriving at another time does nothing.
Driver* driver = nullptr;

// Called about every 10 ms through the dialog's loop. It acts on the first tick on which
// residueDlg.hwnd is set and visible. On every tick it also checks the deadline, and once past it
// posts WM_QUIT to end that loop.
void CALLBACK driveTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (!driver) return;
    if (!driver->acted && residueDlg.hwnd && IsWindowVisible(residueDlg.hwnd)) {
        driver->acted = true;
        driver->act(residueDlg.hwnd);
    }
    if (!driver->timedOut && std::chrono::steady_clock::now() > driver->deadline) {
        driver->timedOut = true;
        PostQuitMessage(0);
    }
}

// Opens the dialog on `items`, runs `act` on it once it shows, and returns what
// showResidueDialog answered.
bool runDialog(const ResidueList& items, const std::function<void(HWND)>& act, std::string_view title = "清理残留 - Acme",
               HWND owner = nullptr) {
    // Fifteen seconds is far past any single action here, so only a dialog that ignores its close
    // request reaches the deadline.
    Driver d{act, false, false, std::chrono::steady_clock::now() + std::chrono::seconds(15)};
    driver = &d;
    // A timer with no window posts WM_TIMER to this thread's queue, so the dialog's own loop
    // dispatches it while showResidueDialog blocks.
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, driveTimer);
    const bool result = showResidueDialog(owner ? owner : hwndMain, items, title);
    // Killing the timer and clearing the pointer stops any later tick from touching d, which dies
    // when this function returns.
    KillTimer(nullptr, timer);
    driver = nullptr;
    EXPECT_FALSE(d.timedOut) << "the dialog did not close as asked";
    if (d.timedOut) {
        MSG m;
        // Removes a WM_QUIT the watchdog left in the queue, so it cannot end the message loop of a
        // later test.
        PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
    // With an explicit owner the dialog may never show, as in the failed-creation test, so only
    // the default owner requires act to have run.
    EXPECT_TRUE(d.acted || owner) << "the dialog never showed";
    return result;
}

HWND listOf(HWND dlg) { return GetDlgItem(dlg, idResidueList); }

bool rowChecked(HWND list, int row) {
    // State image index 2 is the ticked box and index 1 the unticked one in a list view with check
    // boxes.
    const auto state = static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK));
    return (state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
}

// What a click on a row's check box does to the row.
void setRowChecked(HWND list, int row, bool checked) {
    // LVM_SETITEMSTATE takes the row from wParam. Only the state image bits change, because
    // stateMask holds just those.
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

// Posting instead of sending lets the click run after the timer callback returns, through the
// dialog's loop, as a real click would.
void pressOK(HWND dlg) { PostMessageW(GetDlgItem(dlg, idResidueOK), BM_CLICK, 0, 0); }

// Lowercased so that class names compare regardless of the case they were registered in.
std::string className(HWND w) {
    wchar_t buf[128] = {};
    GetClassNameW(w, buf, 128);
    return toLower(fromWide(buf));
}

// Reads the text of column 0. A text longer than 1023 characters would come back cut short.
std::string rowText(HWND list, int row) {
    wchar_t buf[1024] = {};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = buf;
    item.cchTextMax = 1024;
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return fromWide(buf);
}

// The row's lParam; the tests expect it to equal the row's index in the item list.
LPARAM rowParam(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.lParam;
}

int columnWidth(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0)); }

// Maps both corners from screen to the parent's client coordinates, then turns them into x, y,
// width, height.
ReviewRect childRect(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Where the four controls sit plus the column width, comparable as a whole with what reviewLayout
// computes.
struct Placement {
    ReviewRect tip, list, ok, cancel;
    int column = 0;
    bool operator==(const Placement&) const = default;
};
// Lets gtest print a rectangle as numbers in failure messages.
std::ostream& operator<<(std::ostream& os, const ReviewRect& r) {
    return os << "(" << r.x << "," << r.y << "," << r.w << "," << r.h << ")";
}
std::ostream& operator<<(std::ostream& os, const Placement& p) {
    return os << "tip " << p.tip << " list " << p.list << " ok " << p.ok << " cancel " << p.cancel << " column "
              << p.column;
}
Placement placement(HWND dlg) {
    return {childRect(dlg, GetDlgItem(dlg, idResidueTip)), childRect(dlg, listOf(dlg)),
            childRect(dlg, GetDlgItem(dlg, idResidueOK)), childRect(dlg, GetDlgItem(dlg, idResidueCancel)),
            columnWidth(listOf(dlg))};
}
// Reshapes a ReviewLayout into a Placement so the two compare with one ==.
Placement expected(const ReviewLayout& l) { return {l.tip, l.list, l.ok, l.cancel, l.columnWidth}; }

// GetClientRect always starts at 0,0, so right and bottom are the width and height.
SIZE clientSize(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    return {r.right, r.bottom};
}

// The dialog's procedure with the minimum tracking size lifted, so that client areas
// below the layout's limits can be made.
WNDPROC dialogProc = nullptr;
// The original procedure answers first, then the minimum is overwritten with 1 x 1, so
// SetWindowPos can reach sizes below reviewMinTrackSize.
LRESULT CALLBACK liftMinimum(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CallWindowProcW(dialogProc, hwnd, msg, wParam, lParam);
    if (msg == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {1, 1};
    return r;
}

// Resizes the window so that its client area is w x h.
void setClientSize(HWND dlg, int w, int h) {
    RECT win{}, client{};
    GetWindowRect(dlg, &win);
    GetClientRect(dlg, &client);
    // The frame's extra width and height. If the window were 880 wide with a client of 864, dx
    // would be 16, and asking for a client of 700 would size the window to 716.
    const int dx = (win.right - win.left) - client.right;
    const int dy = (win.bottom - win.top) - client.bottom;
    SetWindowPos(dlg, nullptr, 0, 0, w + dx, h + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Every WM_ENABLE the owner receives, with whether the dialog existed at that moment.
struct EnableEvent {
    bool enabled;
    // True while showResidueDialog still has a handle or the captured dialog window still exists.
    bool dialogAlive;
};
std::vector<EnableEvent> ownerEnables;
HWND watchedDialog = nullptr;
WNDPROC ownerProc = nullptr;
// Records each WM_ENABLE before passing it on unchanged to the owner's real procedure.
LRESULT CALLBACK ownerSpy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ENABLE)
        ownerEnables.push_back({wParam != 0, residueDlg.hwnd != nullptr || IsWindow(watchedDialog)});
    return CallWindowProcW(ownerProc, hwnd, msg, wParam, lParam);
}

class ReviewDialog : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testMainWindow(), nullptr);
        // Re-enables the main window in case an earlier test left it disabled.
        EnableWindow(hwndMain, TRUE);
        pump();
    }
    void TearDown() override {
        // Puts the main window's own procedure back if a test installed ownerSpy.
        if (ownerProc) {
            SetWindowLongPtrW(hwndMain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ownerProc));
            ownerProc = nullptr;
        }
        // One test sets the global dpi to 144; later tests expect 96.
        dpi = 96;
        pump();
        // After each test the dialog must be fully gone and the owner usable again.
        EXPECT_EQ(residueDlg.hwnd, nullptr) << "the dialog outlived showResidueDialog";
        EXPECT_EQ(FindWindowW(L"QuillmoreResidueDlg", nullptr), nullptr);
        EXPECT_TRUE(IsWindowEnabled(hwndMain));
    }
};

}  // namespace

TEST_F(ReviewDialog, WindowControlsRowsAndLayoutAt96Dpi) {
    // The hard-coded pixel figures below hold only at 96 DPI.
    ASSERT_EQ(scale(96), 96) << "this test expects a 96-DPI main window";
    // A file, a key in the 32-bit view, a registration and a long file name, so each kind of row
    // appears once.
    const ResidueList items = {
        makeFileItem("C:\\Program Files\\Acme\\acme.exe"),
        makeKeyItem("HKLM(32)", kHiveLocalMachine, kView32, "SOFTWARE\\Acme"),
        makeRegistrationItem(kHiveCurrentUser, kView64, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme"),
        makeFileItem("C:\\Users\\me\\AppData\\Roaming\\Acme\\" + std::string(300, 'x') + ".log"),
    };
    // Everything is captured inside the callback, because the dialog is destroyed before the
    // checks run.
    struct Seen {
        bool isFound = false;
        std::string cls, caption;
        LONG style = 0;
        HWND owner = nullptr;
        RECT win{};
        std::vector<std::string> childClasses, childTexts;
        std::vector<int> childIds;
        std::vector<LONG> childStyles;
        std::vector<HFONT> fonts;
        DWORD exStyle = 0;
        int columns = 0, columnFormat = -1;
        std::string header = "?";
        int rows = 0;
        std::vector<std::string> texts;
        std::vector<LPARAM> params;
        std::vector<bool> checked;
        SIZE client{};
        Placement at{};
        bool ownerEnabled = true;
        HFONT font = nullptr;
    } s;
    const bool accepted = runDialog(items, [&](HWND dlg) {
        s.isFound = FindWindowW(L"QuillmoreResidueDlg", nullptr) == dlg;
        s.cls = className(dlg);
        s.caption = getText(dlg);
        s.style = GetWindowLongW(dlg, GWL_STYLE);
        s.owner = GetWindow(dlg, GW_OWNER);
        GetWindowRect(dlg, &s.win);
        // Walking the children from GW_CHILD follows the order the checks below treat as creation
        // order.
        for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            s.childClasses.push_back(className(c));
            s.childTexts.push_back(getText(c));
            s.childIds.push_back(GetDlgCtrlID(c));
            s.childStyles.push_back(GetWindowLongW(c, GWL_STYLE));
            s.fonts.push_back(reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)));
        }
        const HWND list = listOf(dlg);
        s.exStyle = static_cast<DWORD>(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
        const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        s.columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
        wchar_t buf[64] = L"?";
        LVCOLUMNW col{};
        col.mask = LVCF_FMT | LVCF_TEXT;
        col.pszText = buf;
        col.cchTextMax = 64;
        // A zero return leaves header as "?" and columnFormat as -1, so a missing column fails the
        // checks below.
        if (SendMessageW(list, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&col))) {
            s.header = fromWide(buf);
            s.columnFormat = col.fmt & LVCFMT_JUSTIFYMASK;
        }
        s.rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < s.rows; ++i) {
            s.texts.push_back(rowText(list, i));
            s.params.push_back(rowParam(list, i));
            s.checked.push_back(rowChecked(list, i));
        }
        s.client = clientSize(dlg);
        s.at = placement(dlg);
        s.ownerEnabled = IsWindowEnabled(hwndMain);
        s.font = s.fonts.empty() ? nullptr : s.fonts.front();
        // Closing through WM_CLOSE must make showResidueDialog answer false.
        PostMessageW(dlg, WM_CLOSE, 0, 0);
    });
    EXPECT_FALSE(accepted);

    EXPECT_TRUE(s.isFound);
    EXPECT_EQ(s.cls, "quillmoreresiduedlg");
    EXPECT_EQ(s.caption, "清理残留 - Acme");
    EXPECT_EQ(s.style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(s.style & WS_CHILD, 0);
    EXPECT_EQ(s.owner, hwndMain);
    // 880 x 560 is what reviewWindowSize gives at 96 DPI.
    EXPECT_EQ(s.win.right - s.win.left, 880);
    EXPECT_EQ(s.win.bottom - s.win.top, 560);
    EXPECT_FALSE(s.ownerEnabled);

    // Tip, list, OK, Cancel, in creation order.
    EXPECT_EQ(s.childClasses, (std::vector<std::string>{"static", "syslistview32", "button", "button"}));
    EXPECT_EQ(s.childIds, (std::vector<int>{idResidueTip, idResidueList, idResidueOK, idResidueCancel}));
    EXPECT_EQ(s.childTexts, (std::vector<std::string>{kTip, "", "确定", "取消"}));
    ASSERT_EQ(s.childStyles.size(), 4u);
    for (LONG st : s.childStyles) EXPECT_EQ(st & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(s.childStyles[0] & SS_TYPEMASK, SS_LEFT);
    // The high word holds the window styles, the low word the list-view styles.
    EXPECT_EQ(s.childStyles[1] & 0xFFFF0000, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP);
    EXPECT_EQ(s.childStyles[1] & 0xFFFF, LVS_SHOWSELALWAYS | LVS_REPORT);  // no sorting style
    for (int b : {2, 3}) {
        EXPECT_EQ(s.childStyles[b] & BS_TYPEMASK, BS_PUSHBUTTON);
        EXPECT_TRUE(s.childStyles[b] & WS_TABSTOP);
    }
    ASSERT_NE(s.font, nullptr);
    for (HFONT f : s.fonts) EXPECT_EQ(f, s.font);  // the dialog's own font on all four
    // GetObjectType returns 0 once the handle names no GDI object, which means the font was
    // deleted with the dialog.
    EXPECT_EQ(GetObjectType(s.font), 0u) << "the dialog's font outlived the dialog";

    EXPECT_EQ(s.exStyle, 0x00010024u);
    EXPECT_EQ(s.columns, 1);
    EXPECT_EQ(s.header, "");
    EXPECT_EQ(s.columnFormat, LVCFMT_LEFT);

    // Row i shows item i, checked.
    ASSERT_EQ(s.rows, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.texts[i], items[i]->Display) << i;
        // Each row's lParam is its index, 0 to 3.
        EXPECT_EQ(s.params[i], i);
        EXPECT_TRUE(s.checked[i]) << i;
    }

    // The layout is recomputed for the client size actually measured, so frame sizes do not
    // matter.
    const auto want = reviewLayout(s.client.cx, s.client.cy, 96);
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(s.at, expected(*want));
    // The worked figures at 96 DPI.
    const int W = s.client.cx, H = s.client.cy;
    // With a client of 864 x 521 these give a list 415 high and OK at 678, 463, matching the
    // layout test's worked example.
    EXPECT_EQ(s.at.tip, (ReviewRect{10, 10, W - 20, 24}));
    EXPECT_EQ(s.at.list, (ReviewRect{10, 40, W - 20, H - 106}));
    EXPECT_EQ(s.at.ok, (ReviewRect{W - 186, H - 58, 84, 28}));
    EXPECT_EQ(s.at.cancel, (ReviewRect{W - 94, H - 58, 84, 28}));
    EXPECT_EQ(s.at.column, W - 44);
}

TEST_F(ReviewDialog, OkWithoutChangesAcceptsEveryRow) {
    // One row, a few rows, and more rows than fit on screen.
    for (std::size_t n : {1u, 5u, 240u}) {
        SCOPED_TRACE(n);
        const ResidueList items = sampleItems(n);
        bool allCheckedAtStart = false;
        const bool accepted = runDialog(items, [&](HWND dlg) {
            allCheckedAtStart = true;
            for (std::size_t i = 0; i < n; ++i) allCheckedAtStart &= rowChecked(listOf(dlg), static_cast<int>(i));
            pressOK(dlg);
        });
        EXPECT_TRUE(allCheckedAtStart);
        EXPECT_TRUE(accepted);
        // showResidueDialog leaves its answer, the flags and the items in residueDlg for the
        // caller.
        EXPECT_TRUE(residueDlg.result);
        EXPECT_EQ(residueDlg.checked, std::vector<bool>(n, true));
        EXPECT_EQ(residueDlg.items, items);
    }
}

TEST_F(ReviewDialog, UncheckedRowsComeBackFalseExactlyThere) {
    struct Case {
        std::size_t n;
        std::vector<int> untick;
        std::vector<int> tickAgain;
    } cases[] = {
        {4, {0}, {}},
        {4, {3}, {}},
        {6, {1, 2, 4}, {}},
        {3, {0, 1, 2}, {}},      // nothing left: OK still answers true, with all flags false
        {5, {1, 3}, {3}},        // a row unticked and ticked again counts as ticked
        {240, {0, 99, 239}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " rows");
        // Unticks are applied before re-ticks. Five rows with {1, 3} unticked and {3} ticked again
        // give true, false, true, true, true.
        std::vector<bool> want(c.n, true);
        for (int r : c.untick) want[r] = false;
        for (int r : c.tickAgain) want[r] = true;
        std::vector<bool> shown;
        const bool accepted = runDialog(sampleItems(c.n), [&](HWND dlg) {
            const HWND list = listOf(dlg);
            for (int r : c.untick) setRowChecked(list, r, false);
            for (int r : c.tickAgain) setRowChecked(list, r, true);
            // Reading the rows back before OK separates a click that did not take from a wrong
            // answer.
            for (std::size_t i = 0; i < c.n; ++i) shown.push_back(rowChecked(list, static_cast<int>(i)));
            // The command the OK button sends, as a click on it would.
            PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(idResidueOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dlg, idResidueOK)));
        });
        EXPECT_EQ(shown, want) << "the rows did not take the clicks";
        EXPECT_TRUE(accepted);
        EXPECT_EQ(residueDlg.checked, want);
    }
}

TEST_F(ReviewDialog, EveryOtherWayOutRemovesNothing) {
    struct Way {
        const char* name;
        std::function<void(HWND)> close;
    } ways[] = {
        {"Cancel clicked", [](HWND dlg) { PostMessageW(GetDlgItem(dlg, idResidueCancel), BM_CLICK, 0, 0); }},
        {"Cancel command",
         [](HWND dlg) { PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(idResidueCancel, BN_CLICKED), 0); }},
        {"WM_CLOSE", [](HWND dlg) { PostMessageW(dlg, WM_CLOSE, 0, 0); }},
        {"close button", [](HWND dlg) { PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        // Alt+F4 as the keyboard delivers it, to the window with the focus.
        {"Alt+F4 on the window",
         [](HWND dlg) { PostMessageW(dlg, WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(KF_ALTDOWN) << 16 | 1); }},
        {"Alt+F4 on the list",
         [](HWND dlg) {
             PostMessageW(listOf(dlg), WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(KF_ALTDOWN) << 16 | 1);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        HWND seen = nullptr;
        const bool accepted = runDialog(sampleItems(4), [&](HWND dlg) {
            seen = dlg;
            // The change must not appear in residueDlg.checked after a cancelling exit.
            setRowChecked(listOf(dlg), 1, false);  // a change the way out must not report
            way.close(dlg);
        });
        EXPECT_FALSE(accepted);
        EXPECT_FALSE(residueDlg.result);
        EXPECT_TRUE(residueDlg.checked.empty());
        // Every exit, including the cancelling ones, must leave residueDlg marked as closed.
        EXPECT_TRUE(residueDlg.closed);
        EXPECT_FALSE(IsWindow(seen));
    }
}

TEST_F(ReviewDialog, OtherCommandsAndDialogKeysDoNotClose) {
    std::vector<bool> openAfter;
    const bool accepted = runDialog(sampleItems(3), [&](HWND dlg) {
        const HWND list = listOf(dlg);
        // No dialog manager: Enter and Escape mean nothing, nor do the usual dialog ids.
        const int ids[] = {IDOK, IDCANCEL, idResidueList, idResidueTip, 0};
        for (int id : ids)
            SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        openAfter.push_back(IsWindow(dlg) && !residueDlg.closed);
        for (WPARAM key : {VK_ESCAPE, VK_RETURN}) {
            SendMessageW(list, WM_KEYDOWN, key, 1);
            SendMessageW(list, WM_CHAR, key == VK_ESCAPE ? 27 : 13, 1);
            // 0xC0000001 sets the previous-state and transition bits of a key release, with a
            // repeat count of 1.
            SendMessageW(list, WM_KEYUP, key, 0xC0000001);
        }
        // Lets anything the keys queued run before the dialog is checked again.
        pump();
        openAfter.push_back(IsWindow(dlg) && !residueDlg.closed);
        // Still every row as it was: the keys did not tick or untick anything.
        bool all = true;
        for (int i = 0; i < 3; ++i) all &= rowChecked(list, i);
        openAfter.push_back(all);
        pressOK(dlg);
    });
    EXPECT_EQ(openAfter, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(accepted);
    EXPECT_EQ(residueDlg.checked, (std::vector<bool>{true, true, true}));
}

TEST_F(ReviewDialog, CannotBeMadeSmallerThanTheMinimum) {
    for (int d : {96, 144}) {
        SCOPED_TRACE(d);
        // The global dpi the dialog reads, so its sizes scale with d.
        dpi = d;
        const ReviewSize open = reviewWindowSize(d), min = reviewMinTrackSize(d);
        SIZE opened{}, shrunk{}, narrow{};
        MINMAXINFO answer{};
        runDialog(sampleItems(2), [&](HWND dlg) {
            RECT r{};
            GetWindowRect(dlg, &r);
            opened = {r.right - r.left, r.bottom - r.top};
            // Sent directly to read the minimum the dialog reports.
            SendMessageW(dlg, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&answer));
            // 200 x 150 lies below the minimum on both axes, so both are clamped.
            SetWindowPos(dlg, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            GetWindowRect(dlg, &r);
            shrunk = {r.right - r.left, r.bottom - r.top};
            // Only the width is one pixel short, so only the width is clamped and the extra 50 in
            // height stays.
            SetWindowPos(dlg, nullptr, 0, 0, min.w - 1, min.h + 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            GetWindowRect(dlg, &r);
            narrow = {r.right - r.left, r.bottom - r.top};
            PostMessageW(dlg, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(opened.cx, open.w);
        EXPECT_EQ(opened.cy, open.h);
        EXPECT_EQ(answer.ptMinTrackSize.x, min.w);
        EXPECT_EQ(answer.ptMinTrackSize.y, min.h);
        EXPECT_EQ(shrunk.cx, min.w);
        EXPECT_EQ(shrunk.cy, min.h);
        EXPECT_EQ(narrow.cx, min.w);
        EXPECT_EQ(narrow.cy, min.h + 50);
    }
}

TEST_F(ReviewDialog, LayoutFollowsResizesAndHoldsWhenTheClientIsTooSmall) {
    struct Step {
        int w, h;
        bool laidOut;  // false: everything stays where the previous step put it
    } steps[] = {
        {700, 450, true},
        {1200, 700, true},
        {119, 450, false},  // width less margins 99
        {700, 119, false},  // height less margins 99
        {90, 60, false},
        {120, 120, true},   // both exactly 100: laid out, the list at its 40-pixel floor
        {960, 500, true},
    };
    std::vector<Placement> seen;
    std::vector<SIZE> clients;
    runDialog(sampleItems(3), [&](HWND dlg) {
        // The subclass lifts the minimum so that client sizes below the layout's limits can be
        // reached.
        dialogProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(dlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&liftMinimum)));
        for (const Step& st : steps) {
            setClientSize(dlg, st.w, st.h);
            clients.push_back(clientSize(dlg));
            seen.push_back(placement(dlg));
        }
        // Restores the dialog's own procedure before it closes.
        SetWindowLongPtrW(dlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dialogProc));
        PostMessageW(dlg, WM_CLOSE, 0, 0);
    });
    ASSERT_EQ(seen.size(), std::size(steps));
    // The first step is laid out, so the all-zero starting value is never compared.
    Placement last{};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Step& st = steps[i];
        SCOPED_TRACE(testing::Message() << st.w << "x" << st.h);
        ASSERT_EQ(clients[i].cx, st.w);
        ASSERT_EQ(clients[i].cy, st.h);
        if (st.laidOut) {
            const auto want = reviewLayout(st.w, st.h, 96);
            ASSERT_TRUE(want.has_value());
            EXPECT_EQ(seen[i], expected(*want));
            EXPECT_EQ(seen[i].column, st.w - 44) << "the column did not follow the width";
        } else {
            // Sizes that give no layout must leave the controls exactly where the previous step
            // put them.
            EXPECT_EQ(seen[i], last);
        }
        last = seen[i];
    }
}

TEST_F(ReviewDialog, OwnerIsDisabledWhileOpenAndEnabledAfterTheDialogIsGone) {
    ownerEnables.clear();
    watchedDialog = nullptr;
    // The spy stays installed until TearDown restores ownerProc.
    ownerProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwndMain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ownerSpy)));
    bool enabledWhileOpen = true;
    runDialog(sampleItems(2), [&](HWND dlg) {
        watchedDialog = dlg;
        enabledWhileOpen = IsWindowEnabled(hwndMain);
        pressOK(dlg);
    });
    EXPECT_FALSE(enabledWhileOpen);
    EXPECT_TRUE(IsWindowEnabled(hwndMain));
    // Exactly one disable when opening and one enable when closing.
    ASSERT_EQ(ownerEnables.size(), 2u);
    EXPECT_FALSE(ownerEnables[0].enabled);
    EXPECT_TRUE(ownerEnables[0].dialogAlive);
    EXPECT_TRUE(ownerEnables[1].enabled);
    // The owner must come back only after the dialog window is destroyed.
    EXPECT_FALSE(ownerEnables[1].dialogAlive) << "the owner came back while the dialog still existed";
}

TEST_F(ReviewDialog, AFailedCreationAnswersFalse) {
    // A result from an earlier dialog must not leak into the failed call's answer.
    ASSERT_TRUE(runDialog(sampleItems(2), pressOK));
    ASSERT_EQ(residueDlg.checked.size(), 2u);

    // A handle that was a window once: no window can be owned by it.
    HWND gone = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    // Passing gone as owner also relaxes runDialog's check that the dialog showed.
    const bool accepted = runDialog(sampleItems(2), pressOK, "强制卸载", gone);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(residueDlg.result);
    EXPECT_TRUE(residueDlg.checked.empty());
    EXPECT_EQ(residueDlg.hwnd, nullptr);
    EXPECT_EQ(FindWindowW(L"QuillmoreResidueDlg", nullptr), nullptr);
}

TEST_F(ReviewDialog, QuitWhileOpenCancelsAndIsPassedOn) {
    HWND seen = nullptr;
    const bool accepted = runDialog(sampleItems(3), [&](HWND dlg) {
        seen = dlg;
        // Exit code 5, checked below to show the quit message is passed on unchanged.
        PostQuitMessage(5);
    });
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(residueDlg.checked.empty());
    EXPECT_FALSE(IsWindow(seen)) << "the dialog stayed on screen after its loop ended";
    EXPECT_TRUE(IsWindowEnabled(hwndMain));
    MSG m{};
    // The quit message must still be queued after the dialog's loop ends. Removing it here keeps
    // it from ending the test runner's loop.
    const bool quitWaiting = PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_TRUE(quitWaiting) << "the quit message was swallowed";
    if (quitWaiting) {
        EXPECT_EQ(m.wParam, 5u);
    }
}
