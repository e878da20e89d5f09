// Helpers for tests that drive the real windows in-process on the test display.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/program_list.h"
#include "base/text.h"

// Dispatches every message waiting for this thread.
inline void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Pumps messages until the condition holds or the time is up; returns the condition.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pump();
        Sleep(5);
    }
    return true;
}

// The real main window, created once for the test process (no message loop of its own:
// tests pump).
inline HWND testMainWindow() {
    static HWND hwnd = [] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        HINSTANCE module = GetModuleHandleW(nullptr);
        if (!registerMainClass(module)) return HWND{};
        HWND w = createMainWindow(module);
        if (!w) return w;
        ShowWindow(w, SW_SHOW);
        UpdateWindow(w);
        pump();
        return w;
    }();
    return hwnd;
}

// Answers the next message box with the given title from another thread, the way a user
// would: finds the "#32770" window and presses a button. Join the thread after the box
// returned. `text` receives the box's message.
inline std::thread answerBox(std::wstring title, int button, std::string* text = nullptr, int timeoutMs = 20000) {
    return std::thread([title, button, text, timeoutMs] {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            if (HWND box = FindWindowW(L"#32770", title.c_str())) {
                if (text) *text = getText(GetDlgItem(box, 0xFFFF));
                PostMessageW(box, WM_COMMAND, button, 0);
                return;
            }
            Sleep(10);
        }
    });
}

inline std::string listText(int row, int column) {
    wchar_t buf[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buf;
    item.cchTextMax = 512;
    SendMessageW(hwndList, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return fromWide(buf);
}

inline int listCount() { return static_cast<int>(SendMessageW(hwndList, LVM_GETITEMCOUNT, 0, 0)); }

// A scan result handed over exactly as the scan worker does it; false when the window
// did not take it in time.
[[nodiscard]] inline bool deliverScan(EntryList list) {
    scanning = true;
    scanCh.put(std::move(list));
    PostMessageW(hwndMain, msgScanDone, 0, 0);
    return pumpUntil([] { return !scanning; });
}

// Selects exactly these rows of the program list, as clicks would.
inline void selectRows(const std::vector<int>& rows) {
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED;
    SendMessageW(hwndList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    for (int r : rows) {
        LVITEMW sel{};
        sel.stateMask = LVIS_SELECTED;
        sel.state = LVIS_SELECTED;
        SendMessageW(hwndList, LVM_SETITEMSTATE, r, reinterpret_cast<LPARAM>(&sel));
    }
    pump();
}
