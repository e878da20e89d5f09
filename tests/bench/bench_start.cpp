// The first screen: from process start to the filled program list with 2,000 registrations,
// Quillmore against the leanest program that reads the same registrations and fills a list
// view (lean_list.exe), both started the same way, alternately, in one run.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_programs.h"

using namespace bench;

namespace {

constexpr int kRuns = 5;

std::wstring besideMe(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.find_last_of(L"\\/") + 1) + name;
}

std::wstring windowText(HWND w) {
    wchar_t buf[256] = {};
    // WM_GETTEXT to another process's window is marshalled by the system.
    SendMessageTimeoutW(w, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 1000, nullptr);
    return buf;
}

// Starts the program and returns the seconds until ready() first holds, or -1.
double timeToReady(const std::wstring& exe, const std::function<HWND()>& findMain,
                   const std::function<bool(HWND)>& ready) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + exe + L"\"";
    const auto t0 = std::chrono::steady_clock::now();
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    double seconds = -1;
    HWND main = nullptr;
    for (;;) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (t > 60) break;
        if (!main) main = findMain();
        if (main && ready(main)) {
            seconds = t;
            break;
        }
        Sleep(2);
    }
    if (main) PostMessageW(main, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return seconds;
}

double quillmoreOnce() {
    return timeToReady(
        besideMe(L"Quillmore.exe"), [] { return FindWindowW(L"QuillmoreNative", nullptr); },
        [](HWND main) {
            // The status line turns from the scanning text to the counts when the list is filled.
            return windowText(GetDlgItem(main, 1005)).rfind(L"共 ", 0) == 0;
        });
}

double leanOnce() {
    return timeToReady(
        besideMe(L"lean_list.exe"), [] { return FindWindowW(L"QlmLeanList", nullptr); },
        [](HWND main) { return windowText(main).rfind(L"lean-done", 0) == 0; });
}

void report(const char* what, std::vector<double> t) {
    std::sort(t.begin(), t.end());
    std::printf("  %-10s best %.3f s  median %.3f s\n", what, t.front(), t[t.size() / 2]);
}

}  // namespace

int main() {
    bool ok = false;
    std::vector<TempKey> keys = registerPrograms(ok);
    if (!ok) {
        std::printf("registering failed\n");
        return 1;
    }
    quillmoreOnce();  // warm-up: file cache, fonts
    leanOnce();
    std::vector<double> q, l;
    for (int r = 0; r < kRuns; ++r) {
        q.push_back(quillmoreOnce());
        l.push_back(leanOnce());
    }
    if (*std::min_element(q.begin(), q.end()) < 0 || *std::min_element(l.begin(), l.end()) < 0) {
        std::printf("a program did not show its list\n");
        return 1;
    }
    std::printf("first screen with %d registrations, process start to filled list:\n", kPrograms);
    report("Quillmore", q);
    report("lean", l);
    std::sort(q.begin(), q.end());
    std::sort(l.begin(), l.end());
    std::printf("  ratio Quillmore / lean: best %.2f  median %.2f  (goal <= 1.5)\n", q.front() / l.front(),
                q[q.size() / 2] / l[l.size() / 2]);
    return 0;
}
