// Quillmore.exe's entry point: start-up and the message loop.
#include <windows.h>
#include <commctrl.h>

#include "app/main_window.h"
#include "app/program_list.h"
#include "marks/build_settings.h"
#include "marks/settings.h"

int main() {
    // The thread that enters main is the UI thread for the whole run: it creates every
    // window and runs every window procedure (a C++ thread never migrates, so nothing
    // needs pinning here).
    SetProcessDPIAware();
    useBuildSettings(kBuildServerURL, kBuildAdminPasswordDigest);

    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof(icc);  // 8
    icc.dwICC = ICC_WIN95_CLASSES;  // 0xFF
    InitCommonControlsEx(&icc);

    HINSTANCE module = GetModuleHandleW(nullptr);
    if (!registerMainClass(module)) return 0;
    HWND hwnd = createMainWindow(module);
    if (!hwnd) return 0;
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);

    startScan();

    // No accelerators and no dialog keyboard handling: Tab does not move between controls.
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Workers still running (a marks refresh, an icon worker, an uninstall waiting on its
    // program) are abandoned. ExitProcess ends them before anything is torn down; returning
    // from main would run the static destructors while they may still use the mark set,
    // the channels or the lists.
    ExitProcess(0);
}
