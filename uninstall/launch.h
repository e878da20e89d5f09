// Running a registration's uninstaller: start it through the shell, wait for it and for
// the copies it hands the work to, then make sure its registration is gone.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/handles.h"
#include "inventory/entry.h"

struct LaunchResult {
    ProcessHandle process;  // may be empty even on success: the shell started nothing waitable
    DWORD error = 0;        // the failed call's Win32 error, 0 on success or when none is known
};
// ShellExecuteExW "open" with SEE_MASK_NOCLOSEPROCESS; an empty directory means this
// process's current directory.
LaunchResult launchProcess(std::string_view program, std::string_view arguments, std::string_view directory);

struct UninstallRun {
    bool ok = false;         // the uninstaller was started and waited for
    std::uint32_t code = 0;  // its exit code when ok; else the start's Win32 error or 0
    int cleanup = 0;         // 0 registration gone, 1 deleted here, -1 deletion failed
};
// Blocks until the uninstaller and every process it handed over to have ended, gives the
// registration 5 seconds to disappear, then deletes it (after a backup). Workers only.
UninstallRun runUninstall(const Entry& entry);

// Backs the registration key up, then deletes it with everything below it. False when the
// backup could not be written (the key stays) or the deletion failed.
bool deleteEntry(const Entry& entry);

// Waits for `root` and for every process started by it, directly or further down, whose
// program lies in one of the folders (as waitFolder gives them, uninstall/handover.h),
// until all of them have ended. Descendants are found in process snapshots by parent id,
// with reused ids told apart by creation times; the others (a browser opened on a web
// page) are not waited for.
void waitForHandOvers(HANDLE root, const std::vector<std::string>& folders);

// "卸载程序没能启动：" followed by the system's words for the Win32 error.
std::string startFailedNote(std::uint32_t code);
