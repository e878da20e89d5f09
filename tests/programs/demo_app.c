/* A stand-in for an installed application or its uninstaller: a GUI-subsystem program
 * that only carries resources (its icon and version) and exits at once with code 0.
 * Each demo program links this one object with its own resources. It is linked without
 * the C runtime, so its entry point is this function and it imports only ExitProcess. */
#include <windows.h>

void demoEntry(void);

void demoEntry(void) {
    ExitProcess(0);
}
