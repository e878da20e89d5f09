// Window helpers every window of the program uses: the main window's handle and DPI, which
// all dialogs scale by and are owned by, fonts, texts, child controls, icons and message
// boxes. UI thread only.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

// Set once by the main window's WM_CREATE and fixed for the run.
extern HWND hwndMain;
extern int dpi;  // 0 until WM_CREATE

// A design value at 96 DPI scaled to the main window's DPI (96 while dpi is not above 0).
int scale(int v);

HFONT makeFont(int pointSize, bool bold);
void setText(HWND window, std::string_view text);
// At most 511 characters come back.
std::string getText(HWND window);
// A child of the main window, parked at (0, 0) and 10 x 10 until the first layout.
HWND createChild(const wchar_t* className, std::string_view caption, DWORD style, DWORD exStyle, int id);
HICON loadResIcon(HINSTANCE instance, int resourceId, int size);
// A message box owned by the main window, always brought to the foreground.
int msgBox(std::string_view text, std::string_view title, UINT flags);
