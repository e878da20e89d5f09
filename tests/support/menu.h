// The main window's context menu as a user meets it: opened, read while it is open, then
// dismissed or chosen from with the keyboard.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/context_menu.h"
#include "app/main_window.h"
#include "base/text.h"
#include "support/gui.h"

struct SeenItem {
    int id = 0;
    std::string caption;
    bool separator = false;
    bool greyedOrChecked = false;
};

inline std::vector<SeenItem> readMenu(HMENU menu) {
    std::vector<SeenItem> out;
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        wchar_t buf[128] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = buf;
        info.cch = 128;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
        SeenItem s;
        s.id = static_cast<int>(info.wID);
        s.separator = (info.fType & MFT_SEPARATOR) != 0;
        s.caption = fromWide(buf);
        s.greyedOrChecked = (info.fState & (MFS_GRAYED | MFS_DISABLED | MFS_CHECKED)) != 0;
        out.push_back(s);
    }
    return out;
}

// The open popup menu's window, if one shows.
inline HWND openMenuWindow() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND w, LPARAM out) -> BOOL {
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            if (std::wstring(cls) == L"#32768" && IsWindowVisible(w) && SendMessageW(w, MN_GETHMENU, 0, 0)) {
                *reinterpret_cast<HWND*>(out) = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

inline void key(HWND w, WPARAM vk) {
    PostMessageW(w, WM_KEYDOWN, vk, 1);
    PostMessageW(w, WM_KEYUP, vk, 0xC0000001);
}

// Opens the menu with showContextMenu (which blocks while it is open). A second thread
// waits for the popup, reads it, lets `whileOpen` act, then chooses the command `choose`
// with the arrow keys and Enter, or presses Escape when `choose` is 0.
struct MenuRun {
    bool shown = false;
    std::vector<SeenItem> items;
};
inline MenuRun runMenu(int choose, const std::function<void()>& whileOpen = {}) {
    MenuRun run;
    std::atomic<bool> done{false};
    std::thread user([&] {
        HWND menu = nullptr;
        for (int waited = 0; waited < 20000 && !done && !(menu = openMenuWindow()); waited += 10) Sleep(10);
        if (!menu) return;
        run.shown = true;
        run.items = readMenu(reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0)));
        if (whileOpen) whileOpen();
        if (choose == 0) {
            key(menu, VK_ESCAPE);
            return;
        }
        // Down moves to the next command, skipping separators; the first press selects the top.
        int presses = 0;
        bool found = false;
        for (const auto& item : run.items) {
            if (item.separator) continue;
            ++presses;
            if (item.id == choose) {
                found = true;
                break;
            }
        }
        if (!found) {
            key(menu, VK_ESCAPE);
            return;
        }
        for (int i = 0; i < presses; ++i) key(menu, VK_DOWN);
        key(menu, VK_RETURN);
    });
    SetForegroundWindow(hwndMain);
    showContextMenu();
    done = true;
    user.join();
    pump();
    return run;
}
