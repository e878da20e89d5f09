// The program list in the real main window: scan results in, rows, sorting, filtering,
// marks, selection and the status line out.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <set>

#include "app/list_rules.h"
#include "app/program_list.h"
#include "inventory/scan.h"
#include "marks/identity.h"
#include "marks/mark_set.h"
#include "support/entries.h"
#include "support/gui.h"
#include "support/registry_fixture.h"

using namespace regfix;

namespace {

// Sizes are in KB, as the expected cells show: 1536 gives "1.50 MB", 300 gives "300 KB", 1048576
// gives "1.00 GB" and 0 gives an empty cell. Names and publishers mix letter case, and one entry
// has no install date.
EntryList fixture() {
    return {makeEntry("beta", "Zed Soft", "9.0", 1536, "20200101", "2020/1/1"),
            makeEntry("Alpha", "acme", "10.2", 0, "20230507", "2023/5/7"),
            makeEntry("程序甲", "发布者", "1.0", 1048576, "", ""),
            makeEntry("delta", "ACME Corp", "2", 300, "19991231", "1999/12/31")};
}

// Reads one subitem from every row, top to bottom, so each test compares a whole column in display
// order.
std::vector<std::string> column(int col) {
    std::vector<std::string> out;
    for (int i = 0; i < listCount(); ++i) out.push_back(listText(i, col));
    return out;
}

// Builds the same notification the list view raises on a header click and sends it, so the re-sort
// and refill are done when this returns.
void clickColumn(int col) {
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = hwndList;
    nm.hdr.idFrom = idList;
    nm.hdr.code = LVN_COLUMNCLICK;
    nm.iItem = -1;
    nm.iSubItem = col;
    SendMessageW(hwndMain, WM_NOTIFY, idList, reinterpret_cast<LPARAM>(&nm));
}

// The flag is cleared before the text is set, so the change handler reads the text as a real
// filter and not as the placeholder.
void typeFilter(const std::string& text) {
    placeholderShown = false;
    setText(hwndFilter, text);  // raises EN_CHANGE, which filters
    pump();
}

// Puts the placeholder back the way the window shows it when empty. The flag is set first, so the
// handler lists every row.
void clearFilter() {
    placeholderShown = true;
    setText(hwndFilter, kFilterPlaceholder);
    pump();
}

// Sort column, marks, filter, busy flag and status note are globals of the one main window that
// all tests share, so SetUp and TearDown reset them.
class ProgramList : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testMainWindow(), nullptr);
        ASSERT_TRUE(pumpUntil([] { return !scanning; }));  // whatever scan is running ends first
        // No test may start with marks from an earlier one, because marked rows change the row
        // order.
        replaceMarkSet({});
        clearFilter();
    }
    void TearDown() override {
        replaceMarkSet({});
        clearFilter();
        // A leftover busy flag would keep the uninstall button disabled, and a leftover note would
        // be added to the next status line.
        busy = false;
        statusNote.clear();
    }
};

}  // namespace

TEST_F(ProgramList, ScanResultIsShownInNameOrderWithTextsAndCounts) {
    // Sets a sort other than the default first, to prove that a delivered scan resets it to name,
    // ascending.
    sortColumn = 3;
    sortAscending = false;
    ASSERT_TRUE(deliverScan(fixture()));
    EXPECT_EQ(sortColumn, 0);
    EXPECT_TRUE(sortAscending);
    // Name order ignores letter case, so "beta" comes after "Alpha". The CJK name sorts last.
    // Publishers in the next column follow the rows and are not sorted.
    EXPECT_EQ(column(0), (std::vector<std::string>{"Alpha", "beta", "delta", "程序甲"}));
    EXPECT_EQ(column(1), (std::vector<std::string>{"acme", "Zed Soft", "ACME Corp", "发布者"}));
    EXPECT_EQ(column(3), (std::vector<std::string>{"", "1.50 MB", "300 KB", "1.00 GB"}));
    EXPECT_EQ(column(4), (std::vector<std::string>{"2023/5/7", "2020/1/1", "1999/12/31", ""}));
    // The total is 1536 + 0 + 1048576 + 300 = 1050412 KB, which rounds to 1.00 GB.
    EXPECT_EQ(getText(hwndStatus), "共 4 个程序，合计 1.00 GB");
    EXPECT_TRUE(IsWindowEnabled(hwndRefresh));
    // Every row's parameter is its index in viewEntries.
    for (int i = 0; i < listCount(); ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        SendMessageW(hwndList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(item.lParam, i);
    }
}

// An empty result still writes a status line, with a zero count and "0 B".
TEST_F(ProgramList, EmptyScanResult) {
    ASSERT_TRUE(deliverScan({}));
    EXPECT_EQ(listCount(), 0);
    EXPECT_EQ(getText(hwndStatus), "共 0 个程序，合计 0 B");
}

TEST_F(ProgramList, FilterMatchesNameOrPublisherAndPlaceholderIsNoFilter) {
    ASSERT_TRUE(deliverScan(fixture()));
    // Spaces are trimmed and case is ignored. "ACME" matches only the publishers "acme" and "ACME
    // Corp". The total covers just the shown rows: 0 + 300 = 300 KB.
    typeFilter("  ACME ");
    EXPECT_EQ(column(0), (std::vector<std::string>{"Alpha", "delta"}));
    EXPECT_EQ(getText(hwndStatus), "显示 2 / 共 4 个程序，合计 300 KB");
    typeFilter("程序");
    EXPECT_EQ(column(0), (std::vector<std::string>{"程序甲"}));
    typeFilter("nothing like it");
    EXPECT_EQ(listCount(), 0);
    EXPECT_EQ(getText(hwndStatus), "显示 0 / 共 4 个程序，合计 0 B");
    // The placeholder's own text would match nothing; while it shows, everything is listed.
    clearFilter();
    EXPECT_EQ(listCount(), 4);
    EXPECT_EQ(getText(hwndStatus), "共 4 个程序，合计 1.00 GB");
}

TEST_F(ProgramList, ColumnClicksSortBothWaysWithMarkedFirst) {
    ASSERT_TRUE(deliverScan(fixture()));
    // The mark puts a "◆ " in front of the name and keeps the row above all unmarked rows in
    // either direction.
    setMarkedEntry("delta", "ACME Corp", true);
    clickColumn(3);  // size, ascending
    EXPECT_EQ(column(0), (std::vector<std::string>{"◆ delta", "Alpha", "beta", "程序甲"}));
    clickColumn(3);  // same column again: descending, marked still first
    EXPECT_EQ(column(0), (std::vector<std::string>{"◆ delta", "程序甲", "beta", "Alpha"}));
    clickColumn(3);  // and ascending again
    EXPECT_EQ(column(0), (std::vector<std::string>{"◆ delta", "Alpha", "beta", "程序甲"}));
    clickColumn(2);  // another column starts ascending; versions compare as text
    // "2" comes first only because its row is marked. The rest follow text order, "1.0" < "10.2" <
    // "9.0", not numeric order.
    EXPECT_EQ(column(2), (std::vector<std::string>{"2", "1.0", "10.2", "9.0"}));
    EXPECT_TRUE(sortAscending);
    // A new scan returns to name order whatever was chosen.
    ASSERT_TRUE(deliverScan(fixture()));
    EXPECT_EQ(column(0), (std::vector<std::string>{"◆ delta", "Alpha", "beta", "程序甲"}));
}

TEST_F(ProgramList, ServiceMarksRepaintAndResortPutsThemOnTop) {
    // Identities cached the way the scan worker leaves them, and one entry without.
    EntryList list = fixture();
    for (std::size_t i = 1; i < list.size(); ++i) {
        list[i]->Ident = identOf(list[i]->Name, list[i]->Publisher);
        list[i]->NameIdent = nameIdent(list[i]->Name);
    }
    ASSERT_TRUE(deliverScan(list));
    // The second mark differs from "beta" in case and in publisher, and "beta" has no cached
    // identity. Still, the expected rows show it marked.
    applyMarks({{"", "delta", "ACME Corp", 0}, {"", "BETA", "someone else", 0}});
    // Applying marks alone does not reorder. The posted resort does, and it runs only once the
    // queue is pumped.
    PostMessageW(hwndMain, msgResort, 0, 0);
    pump();
    EXPECT_EQ(column(0), (std::vector<std::string>{"◆ beta", "◆ delta", "Alpha", "程序甲"}));
    // Once the marks are cleared, the same resort brings back plain name order.
    applyMarks({});
    PostMessageW(hwndMain, msgResort, 0, 0);
    pump();
    EXPECT_EQ(column(0), (std::vector<std::string>{"Alpha", "beta", "delta", "程序甲"}));
}

TEST_F(ProgramList, MarkedRowsAreDrawnRed) {
    ASSERT_TRUE(deliverScan(fixture()));
    setMarkedEntry("beta", "Zed Soft", true);
    // Marks do not reorder on their own, so the sort and refill put the marked "beta" in row 0
    // before any draw is checked.
    sortEntries();
    applyFilter();
    ASSERT_EQ(listText(0, 0), "◆ beta");

    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdr.hwndFrom = hwndList;
    cd.nmcd.hdr.idFrom = idList;
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    // Each call seeds the text colours with arbitrary values, so a later check can tell whether
    // the handler wrote them.
    auto draw = [&](DWORD stage, DWORD_PTR row) {
        cd.nmcd.dwDrawStage = stage;
        cd.nmcd.dwItemSpec = row;
        cd.clrText = 0x123456;
        cd.clrTextBk = 0x654321;
        return SendMessageW(hwndMain, WM_NOTIFY, idList, reinterpret_cast<LPARAM>(&cd));
    };
    EXPECT_EQ(draw(CDDS_PREPAINT, 0), CDRF_NOTIFYITEMDRAW);
    // A marked row gets red text on light red and asks for per-subitem calls. Each subitem then
    // gets the same red.
    EXPECT_EQ(draw(CDDS_ITEMPREPAINT, 0), CDRF_NEWFONT | CDRF_NOTIFYSUBITEMDRAW);
    EXPECT_EQ(cd.clrText, RGB(192, 0, 0));
    EXPECT_EQ(cd.clrTextBk, RGB(255, 192, 192));
    EXPECT_EQ(draw(CDDS_ITEMPREPAINT | CDDS_SUBITEM, 0), CDRF_NEWFONT);
    EXPECT_EQ(cd.clrText, RGB(192, 0, 0));
    // An unmarked row keeps the seeded colours. A row index past the last row is handled the same
    // way.
    EXPECT_EQ(draw(CDDS_ITEMPREPAINT, 1), CDRF_NOTIFYSUBITEMDRAW);  // unmarked row
    EXPECT_EQ(cd.clrText, 0x123456u);
    EXPECT_EQ(draw(CDDS_ITEMPREPAINT | CDDS_SUBITEM, 1), CDRF_DODEFAULT);
    EXPECT_EQ(draw(CDDS_ITEMPREPAINT, 99), CDRF_NOTIFYSUBITEMDRAW);  // outside the rows
    EXPECT_EQ(draw(CDDS_POSTPAINT, 0), CDRF_DODEFAULT);

    // What the user sees: the marked row's background is light red on screen.
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(hwndList, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    RedrawWindow(hwndList, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    pump();
    HDC dc = GetDC(hwndList);
    // Samples a pixel 30 px inside the row's right edge, at its vertical centre, after a forced
    // synchronous redraw.
    const COLORREF px = GetPixel(dc, row.right - 30, (row.top + row.bottom) / 2);
    ReleaseDC(hwndList, dc);
    EXPECT_EQ(px, RGB(255, 192, 192));
}

TEST_F(ProgramList, SelectionAndUninstallButton) {
    ASSERT_TRUE(deliverScan(fixture()));
    selectRows({});
    EXPECT_TRUE(selectedEntries().empty());
    EXPECT_FALSE(IsWindowEnabled(hwndUninstall));
    // Rows are selected as 3 and then 1, but the result comes back in row order: row 1 "beta",
    // then row 3.
    selectRows({3, 1});
    const EntryList sel = selectedEntries();
    ASSERT_EQ(sel.size(), 2u);
    EXPECT_EQ(sel[0]->Name, "beta");  // row order, not selection order
    EXPECT_EQ(sel[1]->Name, "程序甲");
    EXPECT_TRUE(IsWindowEnabled(hwndUninstall));
    // Busy overrides any selection. The button changes only when updateButtonState runs.
    busy = true;
    updateButtonState();
    EXPECT_FALSE(IsWindowEnabled(hwndUninstall));
    busy = false;
    updateButtonState();
    EXPECT_TRUE(IsWindowEnabled(hwndUninstall));
    // Any refill drops the selection.
    applyFilter();
    EXPECT_TRUE(selectedEntries().empty());
    EXPECT_FALSE(IsWindowEnabled(hwndUninstall));
}

TEST_F(ProgramList, StatusNoteIsShownOnce) {
    // The note is added, after a separator, to the first status line a scan writes, and is then
    // cleared. The refill that follows shows the plain line.
    statusNote = "已取消强制卸载";
    ASSERT_TRUE(deliverScan(fixture()));
    EXPECT_EQ(getText(hwndStatus), "共 4 个程序，合计 1.00 GB  ·  已取消强制卸载");
    EXPECT_TRUE(statusNote.empty());
    applyFilter();
    EXPECT_EQ(getText(hwndStatus), "共 4 个程序，合计 1.00 GB");
}

TEST_F(ProgramList, RealScanOfRegisteredProgramsAndNoSecondScanMeanwhile) {
    const auto a = registerProgram(kHiveCurrentUser, kView64, "QlmListTestA",
                                   {sz("DisplayName", "QlmList 测试甲"), sz("Publisher", "QlmList Pub"),
                                    sz("DisplayVersion", "3.1"), dword("EstimatedSize", 2048),
                                    sz("InstallDate", "20240229")});
    // This second program has only a name and a publisher, so its version, size and date cells
    // stay empty.
    const auto b = registerProgram(kHiveLocalMachine, kView32, "QlmListTestB",
                                   {sz("DisplayName", "QlmList Beta"), sz("Publisher", "QlmList Pub")});
    // Count the scans that reach the window.
    static std::atomic<int> scansDone{0};
    // Both are static because a lambda turned into a plain function pointer with unary + cannot
    // capture.
    static WNDPROC original = nullptr;
    scansDone = 0;
    original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        hwndMain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == msgScanDone) ++scansDone;
            return CallWindowProcW(original, h, m, w, l);
        })));

    // The click is sent, not posted, so the scan's start is visible at once: the flag is set, the
    // status text changes and both buttons are disabled.
    SendMessageW(hwndMain, WM_COMMAND, MAKEWPARAM(idRefresh, BN_CLICKED), reinterpret_cast<LPARAM>(hwndRefresh));
    EXPECT_TRUE(scanning);
    EXPECT_EQ(getText(hwndStatus), "正在扫描已安装程序…");
    EXPECT_FALSE(IsWindowEnabled(hwndRefresh));
    EXPECT_FALSE(IsWindowEnabled(hwndUninstall));
    startScan();  // dropped: one is running
    // A posted rescan while scanning must not start a second scan either. The count of scan-done
    // messages checks both requests.
    PostMessageW(hwndMain, msgRescan, 0, 0);
    ASSERT_TRUE(pumpUntil([] { return !scanning; }));
    // The pause and pump give a late second scan-done message time to arrive before the count is
    // read.
    Sleep(300);
    pump();
    SetWindowLongPtrW(hwndMain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    EXPECT_EQ(scansDone.load(), 1);
    EXPECT_TRUE(IsWindowEnabled(hwndRefresh));

    typeFilter("qlmlist");
    EXPECT_EQ(column(0), (std::vector<std::string>{"QlmList Beta", "QlmList 测试甲"}));
    // "QlmList Beta" sorts before the CJK name. 2048 KB shows as "2.00 MB" and "20240229" as
    // "2024/2/29".
    EXPECT_EQ(column(2), (std::vector<std::string>{"", "3.1"}));
    EXPECT_EQ(column(3), (std::vector<std::string>{"", "2.00 MB"}));
    EXPECT_EQ(column(4), (std::vector<std::string>{"", "2024/2/29"}));
    // Two rows are shown, and their total is 2048, because the second program has no size.
    EXPECT_EQ(getText(hwndStatus), statusText(2, allEntries.size(), 2048, ""));
}

TEST_F(ProgramList, RescanReplacesTheImageList) {
    ASSERT_TRUE(deliverScan(fixture()));
    const HIMAGELIST first = iconList;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(deliverScan(fixture()));
    // Each scan builds a new image list. The list view shows the new one, and every entry's icon
    // index points inside it.
    EXPECT_NE(iconList, first);
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(hwndList, LVM_GETIMAGELIST, LVSIL_SMALL, 0)), iconList);
    const int images = ImageList_GetImageCount(iconList);
    for (const auto& e : allEntries) {
        EXPECT_GE(e->IconIndex, 0);
        EXPECT_LT(e->IconIndex, images);
    }
}
