// Times scanAll against the leanest loop that touches the same registry data: the same keys
// opened, the same values queried into one fixed buffer, nothing converted or kept. Under
// Wine every registry call is a round trip to the server, so the ratio shows what the scan
// adds on top of the calls it cannot avoid.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "inventory/registry.h"
#include "inventory/scan.h"
#include "support/registry_fixture.h"
#include "bench/bench_programs.h"

using namespace regfix;
using namespace bench;

namespace {

constexpr int kRepetitions = 5;

// The values readEntry asks for, in its order.
const wchar_t* const kValueNames[] = {
    L"SystemComponent", L"NoDisplay",       L"ParentKeyName",   L"ReleaseType",
    L"DisplayName",     L"Publisher",       L"DisplayVersion",  L"InstallDate",
    L"InstallLocation", L"UninstallString", L"QuietUninstallString", L"DisplayIcon",
    L"EstimatedSize",
};

// The floor: the scan's registry traffic and nothing else.
std::size_t leanScan() {
    static BYTE data[65536];
    std::size_t bytes = 0;
    const wchar_t* const base = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    for (const Location& loc : kLocations) {
        const HKEY root = rootHandle(loc.root);
        HKEY uninstall = nullptr;
        if (RegOpenKeyExW(root, base, 0, KEY_READ | loc.view, &uninstall) != ERROR_SUCCESS)
            continue;
        wchar_t name[512];
        for (DWORD index = 0;; ++index) {
            DWORD len = 512;
            if (RegEnumKeyExW(uninstall, index, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            // Below the uninstall key: the shortest walk to each registration.
            HKEY sub = nullptr;
            if (RegOpenKeyExW(uninstall, name, 0, KEY_READ | loc.view, &sub) != ERROR_SUCCESS)
                continue;
            for (const wchar_t* value : kValueNames) {
                DWORD type = 0, size = sizeof data;
                if (RegQueryValueExW(sub, value, nullptr, &type, data, &size) == ERROR_SUCCESS)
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
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = true;
    std::vector<TempKey> keys = registerPrograms(ok);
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
