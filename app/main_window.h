// The main window's module-level state, its private messages and its control and command
// ids. Everything declared here is written and read on the UI thread only.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

// Private messages of the main window. Each is posted with wParam = lParam = 0; the data
// travels through a one-slot channel or a mutex-guarded variable.
enum : UINT {
    msgScanDone = WM_APP + 1,
    msgUninstallDone = WM_APP + 2,
    msgOrphansDone = WM_APP + 3,
    msgForceDone = WM_APP + 4,
    msgProgressUpdate = WM_APP + 5,  // to the progress dialog only
    msgProgressClose = WM_APP + 6,   // to the progress dialog only
    msgSetStatus = WM_APP + 7,
    msgShowBox = WM_APP + 8,
    msgRescan = WM_APP + 9,
    msgResort = WM_APP + 10,
    // WM_APP + 11 is not used.
    msgJobFinished = WM_APP + 12,
};

// Control ids.
enum : int {
    idFilter = 1001,
    idList = 1002,
    idRefresh = 1003,
    idUninstall = 1004,
    idStatus = 1005,
    idSweep = 1006,
};

// Context-menu command ids (2004 is not assigned).
enum : int {
    cmdUninstall = 2001,
    cmdOpenLocation = 2002,
    cmdCopyName = 2003,
    cmdRelaunchAsAdmin = 2005,
    cmdScanOrphans = 2006,
    cmdForceUninstall = 2007,
    cmdMarkJunk = 2008,
    cmdUnmarkJunk = 2009,
    cmdEnterAdmin = 2010,
    cmdExitAdmin = 2011,
};

inline constexpr const wchar_t* kMainClass = L"QuillmoreNative";
inline constexpr const char* kProductName = "Quillmore";
// Grey text the filter box shows while it is empty and unfocused.
inline constexpr const char* kFilterPlaceholder = "输入名称或发布者筛选…";

extern HWND hwndMain;
extern HWND hwndFilter;
extern HWND hwndList;
extern HWND hwndRefresh;
extern HWND hwndUninstall;
extern HWND hwndStatus;
extern HWND hwndSweep;
extern HFONT uiFont;
extern int dpi;  // 0 until WM_CREATE, then fixed for the run
extern bool placeholderShown;
extern bool adminMode;  // administrator mode: shows the sweep button

// A design value at 96 DPI scaled to the main window's DPI (96 while dpi is not above 0).
int scale(int v);

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Registers "QuillmoreNative" and creates the main window; false when either fails.
bool registerMainClass(HINSTANCE module);
HWND createMainWindow(HINSTANCE module);
void createControls();
void addColumn(int index, std::string_view caption, int designWidth, int format);
void layout();
void resizeColumns();
// EN_SETFOCUS, EN_KILLFOCUS and EN_CHANGE from the filter box: the placeholder's life.
void handleFilterCommand(int code);

// Window utilities shared by every window of the program.
HFONT makeFont(int pointSize, bool bold);
void setText(HWND window, std::string_view text);
std::string getText(HWND window);
HWND createChild(const wchar_t* className, std::string_view caption, DWORD style, DWORD exStyle, int id);
HICON loadResIcon(HINSTANCE instance, int resourceId, int size);
int msgBox(std::string_view text, std::string_view title, UINT flags);
