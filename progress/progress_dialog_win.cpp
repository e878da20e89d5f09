#include "progress/progress_dialog.h"

#include <commctrl.h>

#include <cstdio>
#include <thread>

#include "base/handles.h"
#include "base/text.h"
#include "ui/messages.h"
#include "ui/window_util.h"

progressState jobProgress;
std::atomic<HWND> hwndProgress{nullptr};
HWND hwndProgressText = nullptr;
HWND hwndProgressBar = nullptr;
HWND hwndProgressCancel = nullptr;

namespace {
constexpr wchar_t kProgressClass[] = L"QuillmoreProgressDlg";
// The dialog's font lives as long as the dialog.
FontHandle progressFont;

void resetProgress() {
    std::lock_guard lock(jobProgress.mu);
    jobProgress.done = 0;
    jobProgress.total = 0;
    jobProgress.text.clear();
    jobProgress.cancelled = false;
}

void setCancelled() {
    std::lock_guard lock(jobProgress.mu);
    jobProgress.cancelled = true;
}

HWND progressChild(HWND parent, const wchar_t* cls, std::string_view text, DWORD style, int id) {
    return CreateWindowExW(0, cls, u16(text), style | WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

void layoutProgressControls() {
    const HWND dlg = hwndProgress.load();
    if (!hwndProgressText || !dlg) return;
    RECT rc{};
    GetClientRect(dlg, &rc);
    const int m = scale(12);
    const int w = rc.right - 2 * m;
    if (w < 100) return;
    MoveWindow(hwndProgressText, m, m, w, scale(20), TRUE);
    MoveWindow(hwndProgressBar, m, m + scale(26), w, scale(22), TRUE);
    MoveWindow(hwndProgressCancel, w + m - scale(76), m + scale(58), scale(76), scale(26), TRUE);
}

void createProgressControls(HWND dlg) {
    progressFont.reset(makeFont(9, false));
    hwndProgressText = progressChild(dlg, L"STATIC", "正在准备…", 0, idProgressText);
    hwndProgressBar = progressChild(dlg, PROGRESS_CLASSW, "", PBS_SMOOTH, idProgressBar);
    hwndProgressCancel = progressChild(dlg, L"BUTTON", "取消", WS_TABSTOP, idProgressCancel);
    for (HWND h : {hwndProgressText, hwndProgressBar, hwndProgressCancel})
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(progressFont.get()), TRUE);
    layoutProgressControls();
}

void handleProgressUpdate() {
    std::int64_t done, total;
    std::string text;
    {
        std::lock_guard lock(jobProgress.mu);
        done = jobProgress.done;
        total = jobProgress.total;
        text = jobProgress.text;
    }
    if (hwndProgressText) {
        char counts[64];
        std::snprintf(counts, sizeof counts, "[%lld/%lld] ", static_cast<long long>(done),
                      static_cast<long long>(total));
        setText(hwndProgressText, counts + text);
    }
    if (hwndProgressBar && total > 0) {
        // The range's maximum travels in the high 16 bits, so the bar is meaningful for
        // totals up to 65535; the status line shows any total.
        SendMessageW(hwndProgressBar, PBM_SETRANGE, 0, static_cast<LPARAM>(total) << 16);
        SendMessageW(hwndProgressBar, PBM_SETPOS, static_cast<WPARAM>(done), 0);
    }
}
}  // namespace

LRESULT CALLBACK progressWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            hwndProgress.store(hwnd);
            createProgressControls(hwnd);
            return 0;
        case WM_DESTROY:
            hwndProgress.store(nullptr);
            hwndProgressText = hwndProgressBar = hwndProgressCancel = nullptr;
            progressFont.reset();
            return 0;
        case WM_SIZE:
            layoutProgressControls();
            return 0;
        case WM_CLOSE:
            // The dialog stays until the job returns; closing only asks it to stop.
            setCancelled();
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == idProgressCancel) {
                setCancelled();
                if (hwndProgressText) setText(hwndProgressText, "正在取消，请稍候…");
                EnableWindow(hwndProgressCancel, FALSE);
            }
            return 0;
        case msgProgressUpdate:
            handleProgressUpdate();
            return 0;
        case msgProgressClose:
            DestroyWindow(hwnd);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void reportProgress(std::int64_t done, std::int64_t total, std::string_view text) {
    {
        std::lock_guard lock(jobProgress.mu);
        jobProgress.done = done;
        jobProgress.total = total;
        jobProgress.text.assign(text);
    }
    if (const HWND dlg = hwndProgress.load()) PostMessageW(dlg, msgProgressUpdate, 0, 0);
}

bool isCancelled() {
    std::lock_guard lock(jobProgress.mu);
    return jobProgress.cancelled;
}

void centerWindow(HWND window, HWND over) {
    RECT w{}, o{};
    GetWindowRect(window, &w);
    GetWindowRect(over, &o);
    const int x = (o.left + o.right) / 2 - (w.right - w.left) / 2;
    const int y = (o.top + o.bottom) / 2 - (w.bottom - w.top) / 2;
    SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
}

namespace {
JobCounts runJob(const Job& job) {
    // No exception may cross the worker's boundary; a job that throws counts nothing.
    try {
        return job();
    } catch (...) {
        return {};
    }
}
}  // namespace

JobOutcome runWithProgress(HWND owner, std::string_view title, const Job& job) {
    resetProgress();

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = progressWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kProgressClass;
    RegisterClassExW(&wc);  // fails harmlessly when the class exists from an earlier call

    CreateWindowExW(0, kProgressClass, u16(title), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                    CW_USEDEFAULT, scale(560), scale(230), owner, nullptr, nullptr, nullptr);
    if (!hwndProgress.load()) {
        const JobCounts r = runJob(job);
        return {r.first, r.second, false};
    }

    centerWindow(hwndProgress.load(), owner);
    EnableWindow(owner, FALSE);
    ShowWindow(hwndProgress.load(), SW_SHOW);
    UpdateWindow(hwndProgress.load());

    JobCounts result;
    std::thread worker([&job, &result] {
        result = runJob(job);
        if (const HWND dlg = hwndProgress.load()) PostMessageW(dlg, msgProgressClose, 0, 0);
    });

    MSG m;
    bool quit = false;
    WPARAM quitCode = 0;
    while (hwndProgress.load()) {
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got <= 0) {
            quit = got == 0;
            quitCode = m.wParam;
            break;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    worker.join();
    // Left early (WM_QUIT): the close request the worker posted will never be handled here,
    // so the dialog is destroyed now. Otherwise it would outlive the call, stay on screen,
    // and its stale hwndProgress would make the next call take a failed creation for a
    // working dialog. The owner comes back only once the dialog is gone.
    if (const HWND dlg = hwndProgress.load()) DestroyWindow(dlg);
    EnableWindow(owner, TRUE);
    // A WM_QUIT taken here belongs to the main loop: swallowing it would leave the process
    // running with no window after the main window was destroyed.
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    return {result.first, result.second, isCancelled()};
}
