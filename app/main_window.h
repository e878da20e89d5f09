// The main window's module-level state and operations. Everything declared here is written
// and read on the UI thread only.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "marks/admin_mode.h"
#include "ui/main_window_ops.h"
#include "ui/messages.h"
#include "ui/window_util.h"

inline constexpr const wchar_t* kMainClass = L"QuillmoreNative";
inline constexpr const char* kProductName = "Quillmore";
// Grey text the filter box shows while it is empty and unfocused.
inline constexpr const char* kFilterPlaceholder = "输入名称或发布者筛选…";

extern HWND hwndFilter;
extern HWND hwndList;
extern HWND hwndRefresh;
extern HWND hwndUninstall;
extern HWND hwndStatus;
extern HWND hwndSweep;
extern HFONT uiFont;
extern bool placeholderShown;

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Registers "QuillmoreNative" and creates the main window; false when either fails.
bool registerMainClass(HINSTANCE module);
HWND createMainWindow(HINSTANCE module);
void createControls();
void addColumn(int index, std::string_view caption, int designWidth, int format);
void resizeColumns();
// EN_SETFOCUS, EN_KILLFOCUS and EN_CHANGE from the filter box: the placeholder's life.
void handleFilterCommand(int code);
