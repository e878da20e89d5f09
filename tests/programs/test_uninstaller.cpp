// A stand-in for an installed program's uninstaller. What it does is chosen on its command
// line, so tests can play the ways real uninstallers behave; with no arguments it is a
// plain uninstaller that the demo installation ships as its stub.
//
//   (no arguments)         find this program's registrations (an UninstallString naming
//                          this file, in any of the four Uninstall locations), delete the
//                          *.exe and *.ico files of its folder except itself, delete the
//                          registrations, exit 0. Without a registration it touches nothing
//                          and exits 2.
//   --key=<path>           the registration key to remove, below the root (default: found
//   --root=hkcu|hklm        as above); root defaults to hkcu, view to 64
//   --view=32|64
//   --keep-registration    leave the registration where it is
//   --delay=<ms>           wait before removing anything
//   --remove=<file>        delete this file, relative to the program's folder (repeatable)
//   --exit=<code>          the exit code (default 0)
//   --handover             copy this program to %TEMP% under a unique name, start the copy
//                          with the other arguments and exit 0 at once; the copy does the
//                          work on behalf of the original (its folder, its registration)
//   --window               show a window titled "Test Uninstaller" until it is closed
//   --spawn=<command>      start a program (a path, optionally followed by arguments) and
//                          do not wait for it, like an uninstaller opening a web page
//   --linger=<ms>          stay a while after the work, like a "finished" page
//   --marker=<file>        write this file as the very last step
//   --origin=<path>        (set by --handover for the copy) the original program's path
//
// Order of work: hand-over, spawn, window, delay, files, registration, linger, marker.
// An argument it does not know makes it exit 87 without doing anything. Plain Win32 and
// the C++ runtime only, linked statically, so it runs anywhere it is copied.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const wchar_t* kWindowTitle = L"Test Uninstaller";

constexpr int kExitBadArgument = 87;
constexpr int kExitNoRegistration = 2;
constexpr int kExitHandOverFailed = 3;

struct Options {
    std::wstring key;
    HKEY root = HKEY_CURRENT_USER;
    REGSAM view = KEY_WOW64_64KEY;
    bool keepRegistration = false;
    DWORD delayMs = 0;
    std::vector<std::wstring> remove;
    DWORD exitCode = 0;
    bool handover = false;
    bool window = false;
    std::wstring spawn;
    DWORD lingerMs = 0;
    std::wstring marker;
    std::wstring origin;
    bool plain = false;  // no arguments at all: the stub's default behaviour
    bool valid = true;
};

bool startsWith(const std::wstring& s, const wchar_t* prefix) {
    return s.compare(0, std::wcslen(prefix), prefix) == 0;
}

bool parseNumber(const std::wstring& text, DWORD& out) {
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    const unsigned long v = std::wcstoul(text.c_str(), &end, 10);
    if (!end || *end != L'\0') return false;
    out = static_cast<DWORD>(v);
    return true;
}

bool sameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Quotes one argument so that CommandLineToArgvW and the C runtime read it back unchanged.
std::wstring quoteArg(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++slashes;
            ++i;
        }
        if (i == arg.size()) {
            out.append(slashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            out.append(slashes * 2 + 1, L'\\');
        } else {
            out.append(slashes, L'\\');
        }
        out.push_back(arg[i]);
    }
    out.push_back(L'"');
    return out;
}

std::vector<std::wstring> commandLineArgs() {
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::wstring> args;
    for (int i = 1; argv && i < n; ++i) args.emplace_back(argv[i]);
    if (argv) LocalFree(argv);
    return args;
}

Options parseOptions(const std::vector<std::wstring>& args) {
    Options o;
    o.plain = args.empty();
    for (const std::wstring& a : args) {
        const std::size_t eq = a.find(L'=');
        const std::wstring value = eq == std::wstring::npos ? std::wstring() : a.substr(eq + 1);
        if (startsWith(a, L"--key=")) {
            o.key = value;
        } else if (startsWith(a, L"--root=")) {
            if (value == L"hkcu")
                o.root = HKEY_CURRENT_USER;
            else if (value == L"hklm")
                o.root = HKEY_LOCAL_MACHINE;
            else
                o.valid = false;
        } else if (startsWith(a, L"--view=")) {
            if (value == L"64")
                o.view = KEY_WOW64_64KEY;
            else if (value == L"32")
                o.view = KEY_WOW64_32KEY;
            else
                o.valid = false;
        } else if (a == L"--keep-registration") {
            o.keepRegistration = true;
        } else if (startsWith(a, L"--delay=")) {
            o.valid = parseNumber(value, o.delayMs) && o.valid;
        } else if (startsWith(a, L"--remove=")) {
            o.remove.push_back(value);
        } else if (startsWith(a, L"--exit=")) {
            o.valid = parseNumber(value, o.exitCode) && o.valid;
        } else if (a == L"--handover") {
            o.handover = true;
        } else if (a == L"--window") {
            o.window = true;
        } else if (startsWith(a, L"--spawn=")) {
            o.spawn = value;
        } else if (startsWith(a, L"--linger=")) {
            o.valid = parseNumber(value, o.lingerMs) && o.valid;
        } else if (startsWith(a, L"--marker=")) {
            o.marker = value;
        } else if (startsWith(a, L"--origin=")) {
            o.origin = value;
        } else {
            o.valid = false;
        }
    }
    return o;
}

std::wstring modulePath() {
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    buf.resize(n);
    return buf;
}

std::wstring folderOf(const std::wstring& path) {
    const std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut);
}

// The program an UninstallString names: between leading quotes, else up to and including
// the first ".exe", else up to the first space.
std::wstring programOf(const std::wstring& command) {
    if (!command.empty() && command[0] == L'"') {
        const std::size_t close = command.find(L'"', 1);
        if (close != std::wstring::npos) return command.substr(1, close - 1);
    }
    for (std::size_t i = 1; i + 4 <= command.size(); ++i)
        if (sameText(command.substr(i, 4), L".exe")) return command.substr(0, i + 4);
    return command.substr(0, command.find(L' '));
}

struct Registration {
    HKEY root = nullptr;
    REGSAM view = 0;
    std::wstring key;  // below root
};

// Every registration in HKLM (both views) and HKCU whose UninstallString names `self`: a
// product some installers register in both views is one product to remove.
std::vector<Registration> findOwnRegistrations(const std::wstring& self) {
    const struct {
        HKEY root;
        REGSAM view;
    } places[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
                  {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
                  {HKEY_CURRENT_USER, KEY_WOW64_64KEY},
                  {HKEY_CURRENT_USER, KEY_WOW64_32KEY}};
    std::vector<Registration> found;
    for (const auto& p : places) {
        HKEY list = nullptr;
        if (RegOpenKeyExW(p.root, kUninstallKey, 0, KEY_READ | p.view, &list) != ERROR_SUCCESS) continue;
        for (DWORD i = 0;; ++i) {
            wchar_t name[512];
            DWORD len = 512;
            if (RegEnumKeyExW(list, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            // Expanding is left to us: asking for REG_EXPAND_SZ data expanded is refused.
            wchar_t command[4096];
            DWORD size = sizeof(command);
            DWORD type = 0;
            if (RegGetValueW(list, name, L"UninstallString", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                             &type, command, &size) != ERROR_SUCCESS)
                continue;
            std::wstring cmd(command);
            if (type == REG_EXPAND_SZ) {
                wchar_t expanded[4096];
                const DWORD n = ExpandEnvironmentStringsW(command, expanded, 4096);
                if (n > 0 && n <= 4096) cmd = expanded;
            }
            while (!cmd.empty() && cmd.front() == L' ') cmd.erase(0, 1);
            if (sameText(programOf(cmd), self))
                found.push_back({p.root, p.view, std::wstring(kUninstallKey) + L"\\" + name});
        }
        RegCloseKey(list);
    }
    // HKCU is one key in both views: the same registration seen twice is removed once.
    if (found.size() > 1) {
        std::vector<Registration> unique;
        for (const Registration& r : found) {
            bool seen = false;
            for (const Registration& u : unique)
                seen = seen || (r.root == HKEY_CURRENT_USER && u.root == HKEY_CURRENT_USER && sameText(r.key, u.key));
            if (!seen) unique.push_back(r);
        }
        found = std::move(unique);
    }
    return found;
}

bool deleteRegistration(const Registration& r) {
    const std::size_t cut = r.key.rfind(L'\\');
    if (cut == std::wstring::npos || cut == 0) return false;
    HKEY parent = nullptr;
    if (RegOpenKeyExW(r.root, r.key.substr(0, cut).c_str(), 0, KEY_ALL_ACCESS | r.view, &parent) !=
        ERROR_SUCCESS)
        return false;
    const LSTATUS rc = RegDeleteTreeW(parent, r.key.substr(cut + 1).c_str());
    RegCloseKey(parent);
    return rc == ERROR_SUCCESS;
}

bool registrationExists(const Registration& r) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(r.root, r.key.c_str(), 0, KEY_READ | r.view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The program's own files: every *.exe and *.ico of its folder except the running file.
void deleteProgramFiles(const std::wstring& folder, const std::wstring& running) {
    for (const wchar_t* pattern : {L"\\*.exe", L"\\*.ico"}) {
        WIN32_FIND_DATAW fd;
        HANDLE find = FindFirstFileW((folder + pattern).c_str(), &fd);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            const std::wstring path = folder + L"\\" + fd.cFileName;
            if (!sameText(path, running)) DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
}

// Starts a copy of this program in %TEMP% with the same arguments (but --handover) and
// the original's path, the way real uninstallers free their own file for deletion.
bool handOver(const std::vector<std::wstring>& args, const std::wstring& self) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return false;
    const std::wstring copy = std::wstring(temp) + L"qlm-uninst-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(GetTickCount64()) + L".exe";
    if (!CopyFileW(modulePath().c_str(), copy.c_str(), FALSE)) return false;
    std::wstring command = quoteArg(copy);
    for (const std::wstring& a : args)
        if (a != L"--handover" && !startsWith(a, L"--origin=")) command += L" " + quoteArg(a);
    command += L" " + quoteArg(L"--origin=" + self);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

void spawn(const std::wstring& commandLine) {
    std::wstring command = commandLine;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void showWindowUntilClosed(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"QlmTestUninstaller";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, kWindowTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             CW_USEDEFAULT, CW_USEDEFAULT, 360, 200, nullptr, nullptr, instance, nullptr);
    if (!w) return;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

void writeMarker(const std::wstring& path, DWORD exitCode) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    const std::string text = "done " + std::to_string(exitCode) + "\n";
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
}

int run(HINSTANCE instance) {
    const std::vector<std::wstring> args = commandLineArgs();
    const Options o = parseOptions(args);
    if (!o.valid) return kExitBadArgument;

    const std::wstring running = modulePath();
    const std::wstring self = o.origin.empty() ? running : o.origin;
    if (o.handover) return handOver(args, self) ? 0 : kExitHandOverFailed;

    // Decide what to remove before anything is touched: a stub that cannot find its
    // registration is not sure whose files these are.
    std::vector<Registration> regs;
    if (!o.key.empty()) {
        regs.push_back({o.root, o.view, o.key});
    } else if (!o.keepRegistration) {
        regs = findOwnRegistrations(self);
    }
    if (!o.keepRegistration && regs.empty()) return kExitNoRegistration;

    if (!o.spawn.empty()) spawn(o.spawn);
    if (o.window) showWindowUntilClosed(instance);
    if (o.delayMs) Sleep(o.delayMs);

    const std::wstring folder = folderOf(self);
    for (const std::wstring& f : o.remove) DeleteFileW((folder + L"\\" + f).c_str());
    if (o.plain) deleteProgramFiles(folder, running);

    if (!o.keepRegistration) {
        for (const Registration& reg : regs)
            if (registrationExists(reg)) deleteRegistration(reg);
    }

    if (o.lingerMs) Sleep(o.lingerMs);
    if (!o.marker.empty()) writeMarker(o.marker, o.exitCode);
    return static_cast<int>(o.exitCode);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return run(instance); }
