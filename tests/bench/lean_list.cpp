// The leanest program that shows the installed programs: one window with a report list
// view, filled straight from the uninstall keys. It reads the same values as the inventory
// scan and shows name, publisher, version, size and date, with nothing converted, sorted or
// de-duplicated. The first-screen benchmark starts it and
// Quillmore the same way and compares how long each takes to show its list.
#include <windows.h>
#include <commctrl.h>

#include <cwchar>

namespace {

// The one list view that column and fill send their messages to. wWinMain sets it before calling
// either, so both must run only after the list window exists.
HWND list;

// Adds report column i with the given caption and width in pixels. LVCF_SUBITEM ties column i to
// subitem i, the index fill later passes as iSubItem; column 0 shows the item text itself.
void column(int i, const wchar_t* caption, int width) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.pszText = const_cast<wchar_t*>(caption);
    c.cx = width;
    c.iSubItem = i;
    SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&c));
}

// Reads a string value into buf, which must hold cap wide characters, and returns whether it is
// non-empty. On a failed query or a type other than REG_SZ or REG_EXPAND_SZ, buf is made empty, so
// callers can show it unchecked.
bool readString(HKEY key, const wchar_t* name, wchar_t* buf, DWORD cap) {
    // One character is held back from the size given to the registry so that the terminator
    // written below always fits, even for a stored string without one. With cap 1024, at most 2046
    // bytes (1023 characters) are read.
    DWORD type = 0, size = (cap - 1) * sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        buf[0] = 0;
        return false;
    }
    // size is in bytes. A stored "ab" with its terminator gives 6 bytes, so index 3 gets the zero,
    // just past the terminator already read.
    buf[size / sizeof(wchar_t)] = 0;
    return buf[0] != 0;
}

// Walks the uninstall key of both machine views and both user views and returns how many rows it
// added. Only subkeys with a non-empty DisplayName become rows, and they appear in registry
// enumeration order.
int fill() {
    // roots and views are paired by index: first the two machine views, then the two user views.
    const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CURRENT_USER};
    const REGSAM views[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY, KEY_WOW64_64KEY, KEY_WOW64_32KEY};
    int rows = 0;
    // Redraw is held off while the rows go in and is turned back on at the end, so the list is
    // painted once rather than after every insert.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    for (int l = 0; l < 4; ++l) {
        HKEY uninstall;
        if (RegOpenKeyExW(roots[l], L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                          KEY_READ | views[l], &uninstall) != ERROR_SUCCESS)
            continue;
        wchar_t name[512];
        for (DWORD i = 0;; ++i) {
            DWORD len = 512;
            // Any failure ends the walk of this location, including ERROR_NO_MORE_ITEMS at the end
            // and a subkey name longer than 511 characters.
            if (RegEnumKeyExW(uninstall, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            HKEY sub;
            if (RegOpenKeyExW(uninstall, name, 0, KEY_READ | views[l], &sub) != ERROR_SUCCESS) continue;
            // Every value the inventory scan reads is read here too, into one buffer.
            static const wchar_t* const scanned[] = {
                L"SystemComponent", L"NoDisplay", L"ParentKeyName", L"ReleaseType", L"InstallLocation",
                L"UninstallString", L"QuietUninstallString", L"DisplayIcon"};
            for (const wchar_t* v : scanned) {
                static BYTE data[8192];
                DWORD type = 0, size = sizeof data;
                // These reads only reproduce the scan's registry traffic, and their results are
                // dropped. A value larger than 8192 bytes just fails.
                RegQueryValueExW(sub, v, nullptr, &type, data, &size);
            }
            wchar_t text[1024];
            if (readString(sub, L"DisplayName", text, 1024)) {
                LVITEMW item{};
                item.mask = LVIF_TEXT;
                // rows is both the new item's index and the count. It grows only after all four
                // subitems are set, so LVM_SETITEMTEXTW below addresses the item just inserted.
                item.iItem = rows;
                item.pszText = text;
                SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
                // The null slot marks subitem 3, the size, which comes from a DWORD rather than a
                // string. The order matches the captions publisher, version, size and date.
                const wchar_t* values[] = {L"Publisher", L"DisplayVersion", nullptr, L"InstallDate"};
                for (int c = 0; c < 4; ++c) {
                    if (values[c]) {
                        readString(sub, values[c], text, 1024);
                    } else {
                        // kb starts at 0, so a missing EstimatedSize shows as "0 KB".
                        DWORD kb = 0, type = 0, size = sizeof kb;
                        RegQueryValueExW(sub, L"EstimatedSize", nullptr, &type, reinterpret_cast<BYTE*>(&kb), &size);
                        std::swprintf(text, 1024, L"%lu KB", static_cast<unsigned long>(kb));
                    }
                    item.mask = LVIF_TEXT;
                    item.iSubItem = c + 1;
                    item.pszText = text;
                    SendMessageW(list, LVM_SETITEMTEXTW, rows, reinterpret_cast<LPARAM>(&item));
                }
                ++rows;
            }
            RegCloseKey(sub);
        }
        RegCloseKey(uninstall);
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    // Repaints the whole list now that redraw is back on, since rows added while it was off were
    // not painted.
    InvalidateRect(list, nullptr, TRUE);
    return rows;
}

// Handles only WM_DESTROY, which ends the message loop in wWinMain. Closing the window, as the
// benchmark does with WM_CLOSE through DefWindowProcW, therefore ends the process.
LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_LISTVIEW_CLASSES;
    // The list view class must be registered before CreateWindowExW is called with WC_LISTVIEWW
    // below.
    InitCommonControlsEx(&icc);
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"QlmLeanList";
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, L"QlmLeanList", L"lean", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 1000,
                                640, nullptr, nullptr, instance, nullptr);
    list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 10, 46, 980, 520, main, nullptr,
                           instance, nullptr);
    const wchar_t* captions[] = {L"name", L"publisher", L"version", L"size", L"date"};
    for (int i = 0; i < 5; ++i) column(i, captions[i], 150);
    ShowWindow(main, SW_SHOW);
    UpdateWindow(main);
    // fill runs on the UI thread before the message loop starts, so the window handles no messages
    // until every row is in.
    const int rows = fill();
    UpdateWindow(main);
    wchar_t title[64];
    // The title is "lean-done" followed by the row count; for example, 2000 rows give "lean-done
    // 2000".
    std::swprintf(title, 64, L"lean-done %d", rows);
    SetWindowTextW(main, title);  // the benchmark waits for this
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}
