// Helpers for the end-to-end tests of the uninstall flows in the real main window: files
// and keys the flows act on, the program list after a rescan, and the backups they write.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/program_list.h"
#include "base/text.h"
#include "residue/reg_backup.h"
#include "support/gui.h"
#include "support/registry_fixture.h"

namespace flow {

inline void writeFile(const std::string& path, const std::string& text = "x") {
    HANDLE f = CreateFileW(u16(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
    DWORD n = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(f);
}

inline bool userKeyExists(const std::string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u16(path), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// The row of the program list showing this name, or -1.
inline int rowOf(const std::string& name) {
    for (std::size_t i = 0; i < viewEntries.size(); ++i)
        if (viewEntries[i]->Name == name) return static_cast<int>(i);
    return -1;
}

inline void rescan() {
    startScan();
    ASSERT_TRUE(pumpUntil([] { return !scanning; }));
}

inline void collectFiles(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(u16(dir + "\\*"), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = fromWide(fd.cFileName);
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            collectFiles(dir + "\\" + name, rel + name + "\\", out);
        else
            out.push_back(rel + name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

// Every file below `dir`, as relative paths, sorted.
inline std::vector<std::string> filesBelow(const std::string& dir) {
    std::vector<std::string> out;
    collectFiles(dir, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

// The names of the backup files there are now.
inline std::set<std::string> backupFiles() {
    std::set<std::string> out;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(u16(backupFolder() + "\\*.reg"), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do out.insert(fromWide(fd.cFileName));
    while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
}

// Whether a backup file not in `before` holds this line (compared without regard to case).
inline bool backupMentions(const std::string& line, const std::set<std::string>& before = {}) {
    for (const std::string& name : backupFiles()) {
        if (before.count(name)) continue;
        HANDLE f = CreateFileW(u16(backupFolder() + "\\" + name), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) continue;
        std::u16string text(GetFileSize(f, nullptr) / 2, u'\0');
        DWORD n = 0;
        ReadFile(f, text.data(), static_cast<DWORD>(text.size() * 2), &n, nullptr);
        CloseHandle(f);
        if (toLower(utf16ToUtf8(text)).find(toLower(line)) != std::string::npos) return true;
    }
    return false;
}

// Closes, the way a user would, every message box of this process but the one titled
// `keep` while it lives: the shell shows its own box for an uninstaller that is missing.
class ShellBoxCloser {
public:
    explicit ShellBoxCloser(std::wstring keep) : keep_(std::move(keep)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                EnumWindows(&ShellBoxCloser::closeOne, reinterpret_cast<LPARAM>(this));
                Sleep(20);
            }
        });
    }
    ~ShellBoxCloser() {
        stop_ = true;
        thread_.join();
    }
    ShellBoxCloser(const ShellBoxCloser&) = delete;
    ShellBoxCloser& operator=(const ShellBoxCloser&) = delete;

private:
    static BOOL CALLBACK closeOne(HWND w, LPARAM self) {
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId() && std::wstring(cls) == L"#32770" && IsWindowVisible(w)) {
            wchar_t title[128] = {};
            GetWindowTextW(w, title, 128);
            if (title != reinterpret_cast<ShellBoxCloser*>(self)->keep_) PostMessageW(w, WM_COMMAND, IDOK, 0);
        }
        return TRUE;
    }

    std::wstring keep_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A program installed for a flow test, registered under HKCU.
struct Program {
    std::string name, key, folder;
    regfix::TempKey reg;
};

// Its folder below `root` holds app.exe, the given files and its uninstaller: a copy of the
// test program `uninstallerExe` run with `args`, which removes app.exe and the
// registration. A null `args` registers no uninstall command. No spaces in the folder: the
// Recycle Bin's records spell them escaped.
inline std::unique_ptr<Program> installProgram(const std::string& root, const std::string& keyPrefix,
                                               const std::string& uninstallerExe, const std::string& name,
                                               const std::vector<std::string>& files, const char* args,
                                               bool withLocation, const std::string& publisher) {
    using namespace regfix;
    auto p = std::make_unique<Program>();
    p->name = name;
    p->key = keyPrefix + name;
    std::string dir = name;
    std::replace(dir.begin(), dir.end(), ' ', '_');
    p->folder = root + "\\" + dir;
    CreateDirectoryW(u16(p->folder), nullptr);
    const std::string uninstaller = p->folder + "\\unins000.exe";
    EXPECT_TRUE(CopyFileW(u16(uninstallerExe), u16(uninstaller), FALSE));
    writeFile(p->folder + "\\app.exe");
    for (const std::string& f : files) {
        const std::size_t cut = f.rfind('\\');
        if (cut != std::string::npos) CreateDirectoryW(u16(p->folder + "\\" + f.substr(0, cut)), nullptr);
        writeFile(p->folder + "\\" + f);
    }
    std::vector<Value> values{sz("DisplayName", name), sz("Publisher", publisher)};
    if (args)
        values.push_back(sz("UninstallString", "\"" + uninstaller + "\" \"--key=" + uninstallKeyPath(p->key) +
                                                   "\" --root=hkcu --remove=app.exe " + args));
    if (withLocation) values.push_back(sz("InstallLocation", p->folder));
    p->reg = registerProgram(kHiveCurrentUser, kView64, p->key, values);
    EXPECT_TRUE(p->reg.ok());
    return p;
}

}  // namespace flow
