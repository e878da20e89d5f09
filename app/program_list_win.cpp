#include "app/program_list.h"

#include <thread>

#include "app/list_rules.h"
#include "app/main_window.h"
#include "base/channel.h"
#include "base/text.h"
#include "inventory/icons.h"
#include "inventory/scan.h"
#include "marks/identity.h"
#include "marks/mark_set.h"
#include "marks/marks_refresh.h"

EntryList allEntries;
EntryList viewEntries;
int sortColumn = 0;
bool sortAscending = true;
bool scanning = false;
bool busy = false;
std::string statusNote;
namespace {
// The last note a status line showed. The marks refresh that follows every scan re-sorts
// the list and rewrites the status line a moment after the scan's line appeared; without
// this the result of the operation that asked for the scan would vanish at once.
std::string shownNote;
}  // namespace
HIMAGELIST iconList = nullptr;
OneSlot<EntryList> scanCh;

namespace {
bool entryMarked(const Entry& e) {
    if (e.Ident.empty()) return isMarkedEntry(e.Name, e.Publisher);
    return isMarkedIdents(e.Ident, e.NameIdent);
}
}  // namespace

void startScan() {
    if (scanning) return;  // a request during a running scan is dropped, not queued
    scanning = true;
    setText(hwndStatus, "正在扫描已安装程序…");
    EnableWindow(hwndRefresh, FALSE);
    updateButtonState();
    const HWND target = hwndMain;
    std::thread([target] {
        EntryList list = scanAll();
        for (const auto& e : list) {
            e->Ident = identOf(e->Name, e->Publisher);
            e->NameIdent = nameIdent(e->Name);
        }
        scanCh.put(std::move(list));
        PostMessageW(target, msgScanDone, 0, 0);
    }).detach();
}

void onScanDone() {
    std::optional<EntryList> result = scanCh.tryTake();
    if (!result) return;
    allEntries = std::move(*result);
    scanning = false;
    EnableWindow(hwndRefresh, TRUE);
    sortColumn = 0;
    sortAscending = true;
    sortEntries();
    // The new image list is attached before the old one goes, so no row ever points at a
    // destroyed list.
    HIMAGELIST fresh = buildIconList();
    SendMessageW(hwndList, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(fresh));
    if (iconList) ImageList_Destroy(iconList);
    iconList = fresh;
    applyFilter();
    startMarksRefresh();
}

HIMAGELIST buildIconList() { return buildIconListFor(allEntries, dpi, 8); }

void sortEntries() { sortEntryList(allEntries, sortColumn, sortAscending, entryMarked); }

void sortBy(int column) {
    if (column == sortColumn) {
        sortAscending = !sortAscending;
    } else {
        sortColumn = column;
        sortAscending = true;
    }
    sortEntries();
    applyFilter();
}

void applyFilter() {
    viewEntries = filterEntries(allEntries, filterQuery(getText(hwndFilter), placeholderShown));
    rebuildList();
    updateStatus();
    updateButtonState();
    resizeColumns();
}

void setSubItem(int row, int column, const std::string& text) {
    const WideText w = u16(text);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(static_cast<const wchar_t*>(w));
    SendMessageW(hwndList, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void rebuildList() {
    // A visible list view repaints on every insert (seconds for a few thousand rows under
    // Wine); with redrawing off the refill costs next to nothing and does not flicker.
    SendMessageW(hwndList, WM_SETREDRAW, FALSE, 0);
    SendMessageW(hwndList, LVM_DELETEALLITEMS, 0, 0);
    SendMessageW(hwndList, LVM_SETITEMCOUNT, viewEntries.size(), 0);
    for (std::size_t i = 0; i < viewEntries.size(); ++i) {
        const Entry& e = *viewEntries[i];
        const int row = static_cast<int>(i);
        const WideText name = u16(rowName(e, entryMarked(e)));
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = row;
        item.pszText = const_cast<wchar_t*>(static_cast<const wchar_t*>(name));
        item.iImage = e.IconIndex;
        item.lParam = static_cast<LPARAM>(i);
        SendMessageW(hwndList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        setSubItem(row, 1, e.Publisher);
        setSubItem(row, 2, e.Version);
        setSubItem(row, 3, formatSize64(e.SizeKB));
        setSubItem(row, 4, e.InstallDate);
    }
    SendMessageW(hwndList, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hwndList, nullptr, TRUE);
}

void updateStatus() {
    std::uint64_t sum = 0;
    for (const auto& e : viewEntries) sum += e->SizeKB;
    const std::string text = statusText(viewEntries.size(), allEntries.size(), sum, statusNote);
    shownNote = std::move(statusNote);
    statusNote.clear();
    setText(hwndStatus, text);
}

void onResort() {
    // The note stays only while the status line still shows it: a filter typed or a mark
    // set since has replaced it for good.
    if (!shownNote.empty() && getText(hwndStatus).ends_with(shownNote)) statusNote = shownNote;
    sortEntries();
    applyFilter();
}

void updateButtonState() {
    const bool selected = hwndList && SendMessageW(hwndList, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
    EnableWindow(hwndUninstall, !busy && !scanning && selected);
}

EntryList scannedEntries() { return allEntries; }

EntryList selectedEntries() {
    EntryList out;
    if (!hwndList) return out;
    for (int row = -1;;) {
        row = static_cast<int>(SendMessageW(hwndList, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED));
        if (row < 0) break;
        if (static_cast<std::size_t>(row) < viewEntries.size()) out.push_back(viewEntries[row]);
    }
    return out;
}

LRESULT drawListRow(NMLVCUSTOMDRAW* draw) {
    constexpr COLORREF kMarkedText = RGB(192, 0, 0);
    constexpr COLORREF kMarkedBack = RGB(255, 192, 192);
    const DWORD stage = draw->nmcd.dwDrawStage;
    auto markedRow = [&] {
        const DWORD_PTR row = draw->nmcd.dwItemSpec;
        return row < viewEntries.size() && entryMarked(*viewEntries[row]);
    };
    if (stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (stage == CDDS_ITEMPREPAINT) {
        if (!markedRow()) return CDRF_NOTIFYSUBITEMDRAW;
        draw->clrText = kMarkedText;
        draw->clrTextBk = kMarkedBack;
        return CDRF_NEWFONT | CDRF_NOTIFYSUBITEMDRAW;
    }
    if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
        if (!markedRow()) return CDRF_DODEFAULT;
        draw->clrText = kMarkedText;
        draw->clrTextBk = kMarkedBack;
        return CDRF_NEWFONT;
    }
    return CDRF_DODEFAULT;
}
