/*
 * Runs the review as one global dialog. showResidueDialog resets residueDlg, registers the class
 * and creates the window, whose WM_CREATE builds the tip, the check-box list and the two buttons.
 * It then pumps messages itself, with the owner disabled, until residueDlg.closed is set. OK,
 * Cancel and the close box all end in closeResidue, which reads the check marks only on OK and
 * destroys the window. WM_DESTROY then clears the handles and frees the font.
 */
#include "residue/review_dialog.h"

#include <commctrl.h>

#include "base/handles.h"
#include "base/text.h"
#include "residue/review_layout.h"
#include "ui/window_util.h"

// Shared by the window procedure and showResidueDialog, which resets it at the start of each call.
residueDialog residueDlg;

namespace {
constexpr wchar_t kResidueClass[] = L"QuillmoreResidueDlg";
constexpr DWORD kDialogStyle = 0x00CF0000;  // WS_OVERLAPPEDWINDOW
static_assert(kDialogStyle == WS_OVERLAPPEDWINDOW);
constexpr DWORD kListStyle = WS_BORDER | WS_TABSTOP | LVS_SHOWSELALWAYS | LVS_REPORT;
static_assert(kListStyle == 0x00810009);
constexpr LPARAM kListExStyle = LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES;
static_assert(kListExStyle == 0x00010024);
// State image 2 of a check-box list is the ticked box (1 is the empty one).
constexpr UINT kCheckedState = INDEXTOSTATEIMAGEMASK(2);
static_assert(kCheckedState == 0x2000);

constexpr const char* kTipText = "扫出的残留项默认全部勾选。文件会移到回收站（可恢复），注册表项直接删除。";

// The dialog's font lives as long as the dialog.
FontHandle residueFont;

// Every child starts at 0,0 and 10 by 10; layoutResidueControls places them once all exist. The id
// passed as the menu handle is what WM_COMMAND reports in LOWORD(wParam).
HWND residueChild(HWND parent, const wchar_t* cls, std::string_view text, DWORD style, int id) {
    return CreateWindowExW(0, cls, u16(text), style | WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

void moveTo(HWND w, const ReviewRect& r) { MoveWindow(w, r.x, r.y, r.w, r.h, TRUE); }

// WM_SIZE can arrive before the controls exist or after WM_DESTROY cleared the handles; either way
// nothing is moved.
void layoutResidueControls() {
    if (!residueDlg.list || !residueDlg.hwnd) return;
    RECT rc{};
    GetClientRect(residueDlg.hwnd, &rc);
    const auto l = reviewLayout(rc.right, rc.bottom, dpi);
    if (!l) return;
    moveTo(residueDlg.tip, l->tip);
    moveTo(residueDlg.list, l->list);
    moveTo(residueDlg.btnOK, l->ok);
    moveTo(residueDlg.btnCancel, l->cancel);
    SendMessageW(residueDlg.list, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(l->columnWidth, 0));
}

// Row i is inserted at index i with lParam i. A null item still gets a row, with empty text, so
// row indices stay equal to item indices, which checkedResidue's flags and applyResidue depend on.
void addResidueRows() {
    for (std::size_t i = 0; i < residueDlg.items.size(); ++i) {
        const ResidueItemPtr& item = residueDlg.items[i];
        const WideText text = u16(item ? item->Display : std::string());
        LVITEMW row{};
        row.mask = LVIF_TEXT | LVIF_PARAM;
        row.iItem = static_cast<int>(i);
        row.pszText = const_cast<wchar_t*>(static_cast<const wchar_t*>(text));
        row.lParam = static_cast<LPARAM>(i);
        SendMessageW(residueDlg.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));

        // Setting the state image works only because createResidueControls turned on
        // LVS_EX_CHECKBOXES before adding the rows.
        LVITEMW check{};
        check.stateMask = LVIS_STATEIMAGEMASK;
        check.state = kCheckedState;
        SendMessageW(residueDlg.list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&check));
    }
}

// The order matters: the extended style and the column come before the rows, and the layout comes
// last, when every handle it moves exists.
void createResidueControls(HWND dlg) {
    residueFont.reset(makeFont(9, false));
    residueDlg.tip = residueChild(dlg, L"STATIC", kTipText, 0, idResidueTip);
    residueDlg.list = residueChild(dlg, L"SysListView32", "", kListStyle, idResidueList);
    SendMessageW(residueDlg.list, LVM_SETEXTENDEDLISTVIEWSTYLE, kListExStyle, kListExStyle);

    LVCOLUMNW col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = LVCFMT_LEFT;
    // This width holds only until layoutResidueControls sets the column from the client width at
    // the end of this function.
    col.cx = scale(820);
    wchar_t noHeader[] = L"";
    col.pszText = noHeader;
    col.iSubItem = 0;
    SendMessageW(residueDlg.list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));

    residueDlg.btnOK = residueChild(dlg, L"BUTTON", "确定", WS_TABSTOP | BS_PUSHBUTTON, idResidueOK);
    residueDlg.btnCancel = residueChild(dlg, L"BUTTON", "取消", WS_TABSTOP | BS_PUSHBUTTON, idResidueCancel);
    for (HWND h : {residueDlg.tip, residueDlg.list, residueDlg.btnOK, residueDlg.btnCancel})
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(residueFont.get()), TRUE);

    addResidueRows();
    layoutResidueControls();
}

// A flag is true only when the state image is exactly the ticked box: an empty box (image 1,
// 0x1000) or no image at all gives false. One flag per row, in row order.
std::vector<bool> checkedResidue() {
    const int n = static_cast<int>(SendMessageW(residueDlg.list, LVM_GETITEMCOUNT, 0, 0));
    std::vector<bool> flags;
    flags.reserve(n > 0 ? static_cast<std::size_t>(n) : 0);
    for (int i = 0; i < n; ++i) {
        const auto state = static_cast<UINT>(SendMessageW(residueDlg.list, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK));
        flags.push_back((state & LVIS_STATEIMAGEMASK) == kCheckedState);
    }
    return flags;
}

void closeResidue(HWND hwnd, bool accepted) {
    // The marks are read while the rows still exist: this is the only moment they count.
    if (accepted) residueDlg.checked = checkedResidue();
    residueDlg.result = accepted;
    residueDlg.closed = true;
    DestroyWindow(hwnd);
}

// Windows asks for this on every resize drag, so the window never shrinks below
// reviewMinTrackSize.
void onMinMaxInfo(MINMAXINFO* info) {
    const ReviewSize min = reviewMinTrackSize(dpi);
    info->ptMinTrackSize.x = min.w;
    info->ptMinTrackSize.y = min.h;
}
}  // namespace

LRESULT CALLBACK residueWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // Storing the handle here is how showResidueDialog learns that creation got this far; if it
    // never happens, residueDlg.hwnd stays null and the dialog returns false.
    case WM_CREATE:
        residueDlg.hwnd = hwnd;
        createResidueControls(hwnd);
        return 0;
    // With the handles null, later layout calls do nothing and showResidueDialog does not destroy
    // the window a second time.
    case WM_DESTROY:
        residueDlg.hwnd = nullptr;
        residueDlg.list = residueDlg.tip = residueDlg.btnOK = residueDlg.btnCancel = nullptr;
        // Destroyed by any means (its owner going too) ends the dialog's loop.
        residueDlg.closed = true;
        residueFont.reset();
        return 0;
    case WM_SIZE:
        layoutResidueControls();
        return 0;
    case WM_GETMINMAXINFO:
        onMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == idResidueOK) closeResidue(hwnd, true);
        else if (LOWORD(wParam) == idResidueCancel) closeResidue(hwnd, false);
        return 0;
    case WM_CLOSE:
        // The title bar's close button and Alt+F4: the same as Cancel.
        closeResidue(hwnd, false);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

bool showResidueDialog(HWND owner, const ResidueList& items, std::string_view title) {
    // Clears the previous run's flags and result, so a dialog that ends without OK returns false
    // with empty flags.
    residueDlg = residueDialog{};
    residueDlg.items = items;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = residueWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kResidueClass;
    RegisterClassExW(&wc);  // fails harmlessly when the class exists from an earlier call

    const ReviewSize size = reviewWindowSize(dpi);
    CreateWindowExW(0, kResidueClass, u16(title), kDialogStyle, CW_USEDEFAULT, CW_USEDEFAULT, size.w, size.h,
                    owner, nullptr, nullptr, nullptr);
    const HWND dlg = residueDlg.hwnd;
    if (!dlg) return false;

    // Disabling the owner makes the window modal; the owner is enabled again on every path out of
    // the loop.
    EnableWindow(owner, FALSE);
    ShowWindow(dlg, SW_SHOW);
    UpdateWindow(dlg);

    MSG m;
    bool quit = false;
    WPARAM quitCode = 0;
    while (!residueDlg.closed) {
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        // GetMessageW returns 0 for WM_QUIT and -1 on failure; only 0 counts as a quit to pass on,
        // so -1 just ends the loop.
        if (got <= 0) {
            quit = got == 0;
            quitCode = m.wParam;
            break;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // Left early (WM_QUIT): the window would otherwise stay on screen with nobody to answer
    // it. The owner comes back only once the dialog is gone.
    if (residueDlg.hwnd) DestroyWindow(residueDlg.hwnd);
    EnableWindow(owner, TRUE);
    // The quit belongs to the main loop: swallowing it would leave the process running with
    // no window after the main window was destroyed.
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    return residueDlg.result;
}
