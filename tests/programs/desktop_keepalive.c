/* Keeps Wine's desktop process (explorer.exe) running for a whole test run.
 *
 * Without it every GUI test process starts the desktop afresh, and the desktop, which
 * inherits the test's output pipe, lingers for seconds after the test has ended; ctest
 * waits for the pipe to close, so each GUI test took about four seconds instead of a
 * fraction of one. tools/with-wine.sh starts this program, with its output detached,
 * before the tests and ends it with the wineserver afterwards. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE prev, LPSTR cmd, int show) {
    (void)prev;
    (void)cmd;
    (void)show;
    /* Creating a window attaches the process to the desktop, which starts explorer. */
    HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, NULL, NULL, instance, NULL);
    (void)w;
    MSG m;
    while (GetMessageW(&m, NULL, 0, 0) > 0) DispatchMessageW(&m);
    return 0;
}
