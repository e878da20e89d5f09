// 2,000 registrations much like real installers write, shared by the benchmarks that need
// a full registry: the scan benchmark and the first-screen benchmark.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "inventory/registry.h"
#include "support/registry_fixture.h"

namespace bench {
using namespace regfix;

inline constexpr int kPrograms = 2000;
inline constexpr const char* kSubkeyPrefix = "QlmBench";

struct Location {
    std::uintptr_t root;
    std::uint32_t view;
    const char* label;
};
inline constexpr Location kLocations[] = {
    {kHiveLocalMachine, kView64, "HKLM 64"},
    {kHiveLocalMachine, kView32, "HKLM 32"},
    {kHiveCurrentUser, kView64, "HKCU 64"},
    {kHiveCurrentUser, kView32, "HKCU 32"},
};

// Thirteen values much like a real installer writes; one program in fifty is a system
// component and one in forty is a Windows Installer registration.
inline std::vector<Value> programValues(int i) {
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
inline void removeLeftovers() {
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

// Registers the programs (40% machine 64-bit, 35% machine 32-bit, 25% per user); the
// registrations go when the returned keys do.
inline std::vector<TempKey> registerPrograms(bool& ok) {
    removeLeftovers();
    std::vector<TempKey> keys;
    keys.reserve(kPrograms);
    ok = true;
    for (int i = 0; i < kPrograms; ++i) {
        const int slot = i % 20;
        const Location& loc = slot < 8 ? kLocations[0] : slot < 15 ? kLocations[1] : kLocations[2];
        char subkey[32];
        std::snprintf(subkey, sizeof subkey, "%s%04d", kSubkeyPrefix, i);
        keys.push_back(registerProgram(loc.root, loc.view, subkey, programValues(i)));
        ok = ok && keys.back().ok();
    }
    return keys;
}

}  // namespace bench
