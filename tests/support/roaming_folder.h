// Points the current user's roaming application-data folder at a fresh scratch folder for
// one test, through the shell folder setting that SHGetFolderPathW reads, and puts the
// setting back afterwards. The token file lives there, so tests never touch a real one.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "base/handles.h"
#include "base/text.h"

struct ScratchRoamingFolder {
    static constexpr const wchar_t* kShellFolders =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    std::string dir;
    bool hadValue = false;
    DWORD oldType = 0;
    std::vector<BYTE> oldData;

    // Makes the folder and redirects the setting; false when either fails.
    bool open(const std::string& stem) {
        wchar_t tmp[MAX_PATH];
        if (GetTempPathW(MAX_PATH, tmp) == 0) return false;
        dir = fromWide(tmp) + stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
        if (!CreateDirectoryW(u16(dir), nullptr)) return false;
        KeyHandle key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.put(),
                            nullptr) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        if (RegQueryValueExW(key.get(), L"AppData", nullptr, &oldType, nullptr, &size) == ERROR_SUCCESS) {
            oldData.resize(size);
            hadValue = RegQueryValueExW(key.get(), L"AppData", nullptr, &oldType, oldData.data(), &size) == ERROR_SUCCESS;
        }
        const WideText value = u16(dir);
        return RegSetValueExW(key.get(), L"AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.get()),
                              static_cast<DWORD>((value.buf.size() + 1) * 2)) == ERROR_SUCCESS;
    }

    std::string file(const std::string& name) const { return dir + "\\" + name; }

    // Puts the setting back and removes the folder with the token file (also when a test
    // left it read-only, or made a folder of its name).
    void close() {
        KeyHandle key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_WRITE, key.put()) == ERROR_SUCCESS) {
            if (hadValue)
                RegSetValueExW(key.get(), L"AppData", 0, oldType, oldData.data(), static_cast<DWORD>(oldData.size()));
            else
                RegDeleteValueW(key.get(), L"AppData");
        }
        if (dir.empty()) return;
        const std::string token = file("qlmr-token.txt");
        SetFileAttributesW(u16(token), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(u16(token));
        RemoveDirectoryW(u16(token));
        RemoveDirectoryW(u16(dir));
    }
};
