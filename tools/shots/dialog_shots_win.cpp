// Shows one of Quillmore's dialogs over the real main window, filled the way a real run
// fills it, and keeps it open until the process is ended: tools/screenshot.sh photographs
// it. "review" scans the leftovers of an installed demo program and opens the review;
// "progress" runs a removal job that reports one step and then waits; "password" asks for
// the administrator password with a few characters already typed.
//   usage: dialog_shots.exe review | progress | password
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "app/main_window.h"
#include "app/program_list.h"
#include "marks/password_dialog.h"
#include "progress/progress_dialog.h"
#include "residue/review_dialog.h"
#include "residue/scan.h"

namespace {

constexpr const char* kShownProgram = "Pixelmoor 图像编辑";

void pumpUntilScanned() {
    MSG m;
    while (scanning && GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

EntryPtr findProgram(const std::string& name) {
    for (const EntryPtr& e : allEntries)
        if (e->Name == name) return e;
    return allEntries.empty() ? nullptr : allEntries.front();
}

// Types a few characters into the password box once it is up, so the picture shows the
// box masking them.
void CALLBACK typeIntoPasswordBox(HWND, UINT, UINT_PTR id, DWORD) {
    if (!pwdDlg.edit) return;
    KillTimer(nullptr, id);
    for (wchar_t ch : std::wstring(L"secret")) PostMessageW(pwdDlg.edit, WM_CHAR, ch, 1);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::wstring mode = argc > 1 ? argv[1] : L"review";
    LocalFree(argv);

    SetProcessDPIAware();
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    HINSTANCE module = GetModuleHandleW(nullptr);
    if (!registerMainClass(module)) return 1;
    HWND hwnd = createMainWindow(module);
    if (!hwnd) return 1;
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    startScan();
    pumpUntilScanned();

    if (mode == L"password") {
        SetTimer(nullptr, 0, 50, typeIntoPasswordBox);
        pwdPrompt = "请输入管理员密码：";
        askPassword(hwndMain, "管理员模式", pwdPrompt);
        return 0;
    }
    const EntryPtr entry = findProgram(kShownProgram);
    if (!entry) return 1;
    if (mode == L"progress") {
        runWithProgress(hwndMain, "清理残留", [&] {
            const std::string file = entry->InstallLocation + "\\settings.ini";
            reportProgress(3, 8, "正在移到回收站：" + file);
            while (!isCancelled()) Sleep(50);
            return JobCounts{3, 0};
        });
        return 0;
    }
    showResidueDialog(hwndMain, scanResidue(*entry), "清理残留 - " + entry->Name);
    return 0;
}
