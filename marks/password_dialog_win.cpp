#include "marks/password_dialog.h"

#include "base/handles.h"
#include "base/text.h"
#include "marks/password_layout.h"
#include "ui/window_util.h"

pwdDialog pwdDlg;
std::string pwdPrompt;

namespace {
// The dialog's font lives as long as the dialog.
FontHandle pwdFont;

void place(HWND child, const PwdBox& b) { MoveWindow(child, b.x, b.y, b.w, b.h, TRUE); }

void onPwdCreate(HWND hwnd) {
    pwdDlg.hwnd = hwnd;
    pwdFont.reset(makeFont(9, false));
    const HWND prompt = createChildAt(hwnd, L"STATIC", pwdPrompt, SS_LEFT, idPwdPrompt);
    // Bordered: on the dialog's white a bare edit control cannot be told from the window.
    pwdDlg.edit =
        createChildAt(hwnd, L"EDIT", "", ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, idPwdEdit);
    const HWND ok = createChildAt(hwnd, L"BUTTON", "确定", WS_TABSTOP | BS_PUSHBUTTON, idPwdOK);
    const HWND cancel = createChildAt(hwnd, L"BUTTON", "取消", WS_TABSTOP | BS_PUSHBUTTON, idPwdCancel);
    for (HWND child : {prompt, pwdDlg.edit, ok, cancel})
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(pwdFont.get()), TRUE);
    // getText reads no more than this, so the box never holds more than is hashed.
    SendMessageW(pwdDlg.edit, EM_SETLIMITTEXT, kPasswordMaxUnits, 0);

    const PwdLayout l = pwdLayout(dpi);
    place(prompt, l.prompt);
    place(pwdDlg.edit, l.edit);
    place(ok, l.ok);
    place(cancel, l.cancel);
    SetFocus(pwdDlg.edit);
}

void finish(HWND hwnd, bool ok) {
    if (ok) pwdDlg.result = getText(pwdDlg.edit);
    pwdDlg.ok = ok;
    pwdDlg.closed = true;
    DestroyWindow(hwnd);
}

// The prompt is drawn on the dialog's own white, not on the grey band a static control
// gets by default.
LRESULT promptColours(HDC dc) {
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
}

void onPwdCommand(HWND hwnd, int id) {
    switch (id) {
    case idPwdOK:
        finish(hwnd, true);
        break;
    case idPwdCancel:
    case IDCANCEL:
        finish(hwnd, false);
        break;
    default:
        break;
    }
}
}  // namespace

LRESULT CALLBACK pwdWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        onPwdCreate(hwnd);
        return 0;
    case WM_DESTROY:
        pwdDlg.hwnd = nullptr;
        pwdDlg.edit = nullptr;
        return 0;
    case WM_NCDESTROY:
        // The children are gone by now, so nothing draws with the font any more.
        pwdFont.reset();
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_CLOSE:
        finish(hwnd, false);
        return 0;
    case WM_COMMAND:
        onPwdCommand(hwnd, LOWORD(wParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        return promptColours(reinterpret_cast<HDC>(wParam));
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

HWND createChildAt(HWND parent, const wchar_t* className, std::string_view text, DWORD style, int id) {
    return CreateWindowExW(0, className, u16(text), style | WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

void centerOnScreen(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    const int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

PasswordAnswer askPassword(HWND owner, std::string_view title, std::string_view prompt) {
    pwdDlg = pwdDialog{};
    // The dialog's WM_CREATE reads the prompt from here.
    pwdPrompt.assign(prompt);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = pwdWndProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kPwdClass;
    RegisterClassExW(&wc);  // fails harmlessly when an earlier call registered it

    const PwdLayout l = pwdLayout(dpi);
    CreateWindowExW(0, kPwdClass, u16(title), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                    CW_USEDEFAULT, l.windowW, l.windowH, owner, nullptr, nullptr, nullptr);
    if (!pwdDlg.hwnd) return {};

    const HWND dlg = pwdDlg.hwnd;
    if (owner) EnableWindow(owner, FALSE);
    ShowWindow(dlg, SW_SHOW);
    centerOnScreen(dlg);
    UpdateWindow(dlg);

    MSG m{};
    bool quit = false;
    while (!pwdDlg.closed) {
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got <= 0) {
            quit = got == 0;
            break;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // Left on a quit message: the dialog is still open and counts as cancelled. It goes
    // before the owner comes back, as after OK or Cancel.
    if (pwdDlg.hwnd) {
        pwdDlg.ok = false;
        pwdDlg.closed = true;
        DestroyWindow(pwdDlg.hwnd);
    }
    if (owner) EnableWindow(owner, TRUE);
    // The quit belongs to the main loop: swallowed here, the process would go on running
    // after its main window was gone.
    if (quit) PostQuitMessage(static_cast<int>(m.wParam));
    if (!pwdDlg.ok) return {};
    return {pwdDlg.result, true};
}
