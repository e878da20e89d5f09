// Times scanAll against the leanest loop that touches the same registry data: the same keys
// opened, the same values queried into one fixed buffer, nothing converted or kept. Under
// Wine every registry call is a round trip to the server, so the ratio shows what the scan
// adds on top of the calls it cannot avoid.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "inventory/registry.h"
#include "inventory/scan.h"
#include "support/registry_fixture.h"

using namespace regfix;

namespace {

constexpr int kPrograms = 2000;
constexpr int kRepetitions = 5;
constexpr const char* kSubkeyPrefix = "QlmBench";

struct Location {
    std::uintptr_t root;
    std::uint32_t view;
    const char* label;
};
constexpr Location kLocations[] = {
    {kHiveLocalMachine, kView64, "HKLM 64"},
    {kHiveLocalMachine, kView32, "HKLM 32"},
    {kHiveCurrentUser, kView64, "HKCU 64"},
    {kHiveCurrentUser, kView32, "HKCU 32"},
};

// The values readEntry asks for, in its order.
const wchar_t* const kValueNames[] = {
    L"SystemComponent", L"NoDisplay",       L"ParentKeyName",   L"ReleaseType",
    L"DisplayName",     L"Publisher",       L"DisplayVersion",  L"InstallDate",
    L"InstallLocation", L"UninstallString", L"QuietUninstallString", L"DisplayIcon",
    L"EstimatedSize",
};

// Thirteen values much like a real installer writes; one program in fifty is a system
// component and one in forty is a Windows Installer registration.
std::vector<Value> programValues(int i) {
    char id[16];
    std::snprintf(id, sizeof id, "%04d", i);
    const std::string folder = std::string("C:\\Program Files\\QlmBench Vendor ") +
                               std::to_string(i % 97) + "\\QlmBench App " + id;
    std::vector<Value> v = {
        sz("DisplayName", std::string("QlmBench 应用程序 ") + id),
        sz("DisplayVersion", std::to_string(1 + i % 9) + "." + std::to_string(i % 31) + "." +
                                 std::to_string(1000 + i)),
        sz("Publisher", "QlmBench Vendor " + std::to_string(i % 97) + " Corporation"),
        sz("InstallDate", "2023" + std::string(i % 12 < 9 ? "0" : "") +
                              std::to_string(1 + i % 12) + "15"),
        i % 3 ? sz("InstallLocation", folder + "\\")
              : expandSz("InstallLocation",
                         std::string("%ProgramFiles%\\QlmBench App ") + id + "\\"),
        sz("UninstallString",
           i % 40 ? "\"" + folder + "\\unins000.exe\""
                  : std::string("MsiExec.exe /X{3F2A1B4C-5D6E-4F70-8192-A3B4C5D6") + id + "}"),
        sz("QuietUninstallString", "\"" + folder + "\\unins000.exe\" /SILENT"),
        sz("DisplayIcon", folder + "\\app.exe,0"),
        dword("EstimatedSize", static_cast<std::uint32_t>(1024 + i * 37)),
        dword("NoModify", 1),
        dword("NoRepair", 1),
        sz("URLInfoAbout", "https://example.com/qlmbench/" + std::string(id)),
        sz("HelpLink", "https://example.com/qlmbench/help"),
    };
    if (i % 50 == 0) v.push_back(dword("SystemComponent", 1));
    return v;
}

// Removes registrations a crashed earlier run may have left behind.
void removeLeftovers() {
    for (const Location& loc : kLocations) {
        std::vector<std::string> names;
        {
            const RegOpenResult r = regOpen(loc.root, kUninstallKeyPath, loc.view);
            if (!r.ok()) continue;
            names = regEnumKeys(r.key.get());
        }
        for (const std::string& n : names)
            if (n.rfind(kSubkeyPrefix, 0) == 0)
                deleteKeyTree(loc.root, uninstallKeyPath(n), loc.view);
    }
}

// The floor: the scan's registry traffic and nothing else.
std::size_t leanScan() {
    static BYTE data[65536];
    std::size_t bytes = 0;
    const wchar_t* const base = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    const std::size_t baseLen = std::wcslen(base);
    for (const Location& loc : kLocations) {
        const HKEY root = rootHandle(loc.root);
        HKEY uninstall = nullptr;
        if (RegOpenKeyExW(root, base, 0, KEY_READ | loc.view, &uninstall) != ERROR_SUCCESS)
            continue;
        wchar_t path[600];
        std::wmemcpy(path, base, baseLen);
        path[baseLen] = L'\\';
        for (DWORD index = 0;; ++index) {
            DWORD len = 512;
            if (RegEnumKeyExW(uninstall, index, path + baseLen + 1, &len, nullptr, nullptr,
                              nullptr, nullptr) != ERROR_SUCCESS)
                break;
            HKEY sub = nullptr;
            if (RegOpenKeyExW(root, path, 0, KEY_READ | loc.view, &sub) != ERROR_SUCCESS)
                continue;
            for (const wchar_t* name : kValueNames) {
                DWORD type = 0, size = sizeof data;
                if (RegQueryValueExW(sub, name, nullptr, &type, data, &size) == ERROR_SUCCESS)
                    bytes += size;
            }
            RegCloseKey(sub);
        }
        RegCloseKey(uninstall);
    }
    return bytes;
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    removeLeftovers();
    std::vector<TempKey> keys;
    keys.reserve(kPrograms);
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = true;
    for (int i = 0; i < kPrograms; ++i) {
        // 40% machine 64-bit, 35% machine 32-bit, 25% per user.
        const int slot = i % 20;
        const Location& loc = slot < 8 ? kLocations[0] : slot < 15 ? kLocations[1] : kLocations[2];
        char subkey[32];
        std::snprintf(subkey, sizeof subkey, "%s%04d", kSubkeyPrefix, i);
        keys.push_back(registerProgram(loc.root, loc.view, subkey, programValues(i)));
        ok = ok && keys.back().ok();
    }
    std::printf("registered %d programs in %.2f s\n", kPrograms, secondsSince(t0));
    if (!ok) {
        std::printf("registering failed\n");
        return 1;
    }

    // Warm-up of both, then alternate so that neither gains from the other's caching.
    std::size_t found = scanAll().size();
    std::size_t bytes = leanScan();
    std::vector<double> scanTimes, leanTimes;
    for (int r = 0; r < kRepetitions; ++r) {
        auto t = std::chrono::steady_clock::now();
        found = scanAll().size();
        scanTimes.push_back(secondsSince(t));
        t = std::chrono::steady_clock::now();
        bytes = leanScan();
        leanTimes.push_back(secondsSince(t));
    }
    const double scanBest = *std::min_element(scanTimes.begin(), scanTimes.end());
    const double leanBest = *std::min_element(leanTimes.begin(), leanTimes.end());
    std::printf("scanAll:    %zu entries, best %.3f s, median %.3f s\n", found, scanBest,
                median(scanTimes));
    std::printf("lean loop:  %zu bytes read, best %.3f s, median %.3f s\n", bytes, leanBest,
                median(leanTimes));
    std::printf("ratio scanAll / lean: best %.3f, median %.3f\n", scanBest / leanBest,
                median(scanTimes) / median(leanTimes));

    const auto t1 = std::chrono::steady_clock::now();
    keys.clear();
    std::printf("removed the registrations in %.2f s\n", secondsSince(t1));
    return 0;
}
