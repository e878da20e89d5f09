#include "ui/window_util.h"

#include "base/text.h"
#include "ui/scaling.h"

HWND hwndMain = nullptr;
int dpi = 0;

int scale(int v) { return scaleFor(v, dpi); }

HFONT makeFont(int pointSize, bool bold) {
    return CreateFontW(fontHeight(pointSize, dpi), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"Microsoft YaHei UI");
}

void setText(HWND window, std::string_view text) { SetWindowTextW(window, u16(text)); }

std::string getText(HWND window) {
    wchar_t buf[512];
    const int n = GetWindowTextW(window, buf, 512);
    return fromWide(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

HWND createChild(const wchar_t* className, std::string_view caption, DWORD style, DWORD exStyle, int id) {
    // Parked at (0, 0) and 10 x 10 until the first layout puts it in place.
    return CreateWindowExW(exStyle, className, u16(caption), style | WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hwndMain,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

HICON loadResIcon(HINSTANCE instance, int resourceId, int size) {
    auto icon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, size, size, LR_SHARED));
    if (!icon) icon = LoadIconW(instance, MAKEINTRESOURCEW(resourceId));
    return icon;
}

int msgBox(std::string_view text, std::string_view title, UINT flags) {
    // Always brought to the front: a box raised from a posted message may otherwise open
    // behind another program's window.
    return MessageBoxW(hwndMain, u16(text), u16(title), flags | MB_SETFOREGROUND);
}
