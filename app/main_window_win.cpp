// The main window: its class, its six controls, their layout and the window procedure
// that routes every input and every worker result to the operation that handles it.
#include <windows.h>
#include <commctrl.h>

#include "app/context_menu.h"
#include "app/layout.h"
#include "app/main_window.h"
#include "app/program_list.h"
#include "app/worker_messages.h"
#include "base/text.h"
#include "marks/sweep.h"
#include "orphans/orphan_cleanup.h"
#include "uninstall/force_uninstall.h"
#include "uninstall/single_uninstall.h"
#include "uninstall/uninstall_job.h"

HWND hwndFilter = nullptr;
HWND hwndList = nullptr;
HWND hwndRefresh = nullptr;
HWND hwndUninstall = nullptr;
HWND hwndStatus = nullptr;
HWND hwndSweep = nullptr;
HFONT uiFont = nullptr;  // lives as long as the process; the system frees it at exit
bool placeholderShown = false;

namespace {

// GetDpiForWindow exists from Windows 10 1607 on; looked up at run time so that the
// program still starts on Windows 7 and 8, where the window simply stays at 96 DPI.
int windowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) return 0;
    auto fn = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    return fn ? static_cast<int>(fn(hwnd)) : 0;
}

void onCreate(HWND hwnd) {
    hwndMain = hwnd;
    dpi = 96;
    if (int d = windowDpi(hwnd); d != 0) dpi = d;
    createControls();
}

void onMinMaxInfo(MINMAXINFO* info) {
    const TrackSize min = minTrackSize(dpi);
    info->ptMinTrackSize.x = min.w;
    info->ptMinTrackSize.y = min.h;
}

LRESULT onNotify(const NMHDR* hdr, LPARAM lParam) {
    switch (hdr->code) {
    case NM_CUSTOMDRAW:
        // The buttons send custom-draw notifications too; they keep the default drawing.
        if (hdr->hwndFrom == hwndList) return drawListRow(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
        return 0;
    case LVN_KEYDOWN:
        if (reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey == VK_DELETE) uninstallSelected();
        return 0;
    case LVN_COLUMNCLICK:
        // The sub-item index, not the display position: the user may reorder the columns.
        sortBy(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
        return 0;
    case LVN_ITEMCHANGED:
        updateButtonState();
        return 0;
    case NM_DBLCLK:
        if (!selectedEntries().empty()) uninstallSelected();
        return 0;
    default:
        return 0;
    }
}

void onCommand(int id, int code) {
    switch (id) {
    case idFilter:
        handleFilterCommand(code);
        return;
    case idRefresh:
        startScan();
        return;
    case idUninstall:
        uninstallSelected();
        return;
    case idSweep:
        oneGoneNow();
        return;
    default:
        break;
    }
    if (id >= cmdUninstall && id <= cmdExitAdmin) {
        const auto selected = selectedEntries();
        handleMenuCommand(id, selected.empty() ? nullptr : selected.front());
    }
}

LRESULT onCtlColorEdit(HDC hdc, HWND edit) {
    if (edit != hwndFilter) return 0;
    SetTextColor(hdc, placeholderShown ? RGB(160, 160, 160) : RGB(0, 0, 0));
    SetBkColor(hdc, RGB(255, 255, 255));
    return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
}

void moveTo(HWND w, const Rect& r) { MoveWindow(w, r.x, r.y, r.w, r.h, TRUE); }

}  // namespace

// The flag always changes before the text: setting the text raises EN_CHANGE, and the
// filter must see the placeholder only while the flag says it is one.
void handleFilterCommand(int code) {
    switch (code) {
    case EN_SETFOCUS:
        if (placeholderShown) {
            placeholderShown = false;
            setText(hwndFilter, "");
        }
        return;
    case EN_KILLFOCUS:
        if (trim(getText(hwndFilter)).empty()) {
            placeholderShown = true;
            setText(hwndFilter, kFilterPlaceholder);
        }
        return;
    case EN_CHANGE:
        applyFilter();
        return;
    default:
        return;
    }
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        onCreate(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        layout();
        return 0;
    case WM_GETMINMAXINFO:
        onMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_NOTIFY:
        return onNotify(reinterpret_cast<const NMHDR*>(lParam), lParam);
    case WM_CONTEXTMENU:
        // Opens at the cursor whichever window was clicked; no default processing, so a
        // right-click on the title bar shows this menu rather than the system menu.
        showContextMenu();
        return 0;
    case WM_COMMAND:
        onCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CTLCOLOREDIT:
        return onCtlColorEdit(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case msgScanDone:
        onScanDone();
        return 0;
    case msgUninstallDone:
        onUninstallDone();
        return 0;
    case msgOrphansDone:
        onOrphansDone();
        return 0;
    case msgForceDone:
        onForceDone();
        return 0;
    case msgSetStatus:
        handleSetStatus();
        return 0;
    case msgShowBox:
        handleMsgBox();
        return 0;
    case msgResort:
        onResort();
        return 0;
    case msgJobFinished:
        onJobFinished();
        return 0;
    case msgRescan:
        startScan();
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

bool registerMainClass(HINSTANCE module) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = wndProc;
    wc.hInstance = module;
    // dpi is still 0 here, so the icons come out at 32 and 16 pixels.
    wc.hIcon = loadResIcon(module, 1, scale(32));
    wc.hIconSm = loadResIcon(module, 1, scale(16));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kMainClass;
    return RegisterClassExW(&wc) != 0;
}

HWND createMainWindow(HINSTANCE module) {
    // Before WM_CREATE dpi is 0: the window opens at 1000 x 640 pixels whatever the monitor.
    return CreateWindowExW(0, kMainClass, L"Quillmore v1.2.4", WS_OVERLAPPEDWINDOW,
                           CW_USEDEFAULT, CW_USEDEFAULT, scale(1000), scale(640), nullptr, nullptr, module,
                           nullptr);
}

void addColumn(int index, std::string_view caption, int designWidth, int format) {
    WideText text = u16(caption);
    LVCOLUMNW col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = format;
    col.cx = scale(designWidth);
    col.pszText = const_cast<wchar_t*>(static_cast<const wchar_t*>(text));
    col.iSubItem = index;
    SendMessageW(hwndList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&col));
}

void createControls() {
    uiFont = makeFont(9, false);

    hwndFilter = createChild(L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, idFilter);
    hwndRefresh = createChild(L"BUTTON", "刷新", WS_TABSTOP, 0, idRefresh);
    hwndUninstall = createChild(L"BUTTON", "卸载", WS_TABSTOP, 0, idUninstall);
    hwndSweep = createChild(L"BUTTON", kProductName, WS_TABSTOP, 0, idSweep);
    ShowWindow(hwndSweep, SW_HIDE);  // administrator mode shows it

    hwndList = createChild(L"SysListView32", "", WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 0,
                           idList);
    constexpr LPARAM listExStyle =
        LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_GRIDLINES;
    static_assert(listExStyle == 0x10031);
    SendMessageW(hwndList, LVM_SETEXTENDEDLISTVIEWSTYLE, listExStyle, listExStyle);
    addColumn(0, "程序名称", 320, LVCFMT_LEFT);
    addColumn(1, "发布者", 210, LVCFMT_LEFT);
    addColumn(2, "版本", 110, LVCFMT_LEFT);
    addColumn(3, "大小", 100, LVCFMT_RIGHT);
    addColumn(4, "安装日期", 110, LVCFMT_LEFT);

    hwndStatus = createChild(L"STATIC", "", 0, 0, idStatus);

    // The sweep button keeps the system's default font.
    for (HWND w : {hwndFilter, hwndRefresh, hwndUninstall, hwndList, hwndStatus})
        SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont), TRUE);

    placeholderShown = true;
    setText(hwndFilter, kFilterPlaceholder);
    updateButtonState();
}

void layout() {
    if (!hwndList) return;
    RECT rc{};
    GetClientRect(hwndMain, &rc);
    const auto l = mainLayout(rc.right - rc.left, rc.bottom - rc.top, dpi, adminMode);
    if (!l) return;
    moveTo(hwndFilter, l->filter);
    moveTo(hwndRefresh, l->refresh);
    moveTo(hwndUninstall, l->uninstall);
    moveTo(hwndSweep, l->sweep);  // stays hidden outside administrator mode
    moveTo(hwndList, l->list);
    moveTo(hwndStatus, l->status);
    resizeColumns();
}

void resizeColumns() {
    if (!hwndList) return;
    RECT rc{};
    GetClientRect(hwndMain, &rc);
    const auto widths = columnWidths(rc.right - rc.left, dpi);
    if (!widths) return;
    for (int i = 0; i < 5; ++i)
        SendMessageW(hwndList, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), MAKELPARAM((*widths)[i], 0));
}
