// Times the icon list for 300 installed programs with eight workers against one. Each
// program gets a folder of its own holding a copy of a demo program and the demo
// uninstaller; a third of the registrations name the program in "DisplayIcon", a third
// only give the install folder (so the folder is listed and the program chosen), and a
// third give both. The ratio shows what spreading the extraction over workers gains.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/handles.h"
#include "base/text.h"
#include "inventory/icons.h"
#include "support/files.h"

namespace {

constexpr int kPrograms = 300;
constexpr int kRepetitions = 5;
const std::string kDemo = QLM_BENCH_DEMO_DIR;
const std::string kUninstaller = "demo_uninstaller.exe";

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<std::string> listPrograms(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    FindHandle find(FindFirstFileW(u16(dir + "\\*.exe"), &fd));
    if (!find) return names;
    do {
        const std::string name = fromWide(fd.cFileName);
        if (name != kUninstaller) names.push_back(name);
    } while (FindNextFileW(find.get(), &fd));
    std::sort(names.begin(), names.end());
    return names;
}


// One timed build; the list is checked to hold one image per entry and then destroyed.
double timeBuild(const EntryList& entries, int workers, bool& ok) {
    const auto t = std::chrono::steady_clock::now();
    ImageListHandle list(buildIconListFor(entries, 96, workers));
    const double seconds = secondsSince(t);
    ok = ok && list && ImageList_GetImageCount(list.get()) == static_cast<int>(entries.size());
    return seconds;
}

// The lookups alone, spread over `threads` the way the list's workers spread them, without
// the list: tells the workers' share of a build from the window thread's adding.
double timeLookups(const EntryList& entries, int threads) {
    const auto t = std::chrono::steady_clock::now();
    std::vector<iconRes> slots(entries.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int w = 0; w < threads; ++w) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < entries.size();) slots[i] = iconForEntry(*entries[i], 96);
        });
    }
    for (auto& th : pool) th.join();
    const double seconds = secondsSince(t);
    for (const iconRes& r : slots)
        if (r.own) DestroyIcon(r.h);
    return seconds;
}

}  // namespace

int main() {
    const std::vector<std::string> programs = listPrograms(kDemo);
    if (programs.empty()) {
        std::printf("no demo programs in %s\n", kDemo.c_str());
        return 1;
    }
    wchar_t tmp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    const std::string root = fromWide(tmp, n) + "qlm-bench-icons-" + std::to_string(GetCurrentProcessId());
    removeTree(root);
    CreateDirectoryW(u16(root), nullptr);

    const auto t0 = std::chrono::steady_clock::now();
    EntryList entries;
    bool ok = true;
    for (int i = 0; i < kPrograms; ++i) {
        const std::string& exe = programs[i % programs.size()];
        char name[32];
        std::snprintf(name, sizeof name, "Program %03d", i);
        const std::string folder = root + "\\" + name;
        CreateDirectoryW(u16(folder), nullptr);
        ok = ok && CopyFileW(u16(kDemo + "\\" + exe), u16(folder + "\\" + exe), FALSE);
        ok = ok && CopyFileW(u16(kDemo + "\\" + kUninstaller), u16(folder + "\\unins000.exe"), FALSE);
        auto e = std::make_shared<Entry>();
        e->Name = name;
        e->UninstallString = "\"" + folder + "\\unins000.exe\"";
        if (i % 3 != 1) e->DisplayIcon = i % 3 == 0 ? "\"" + folder + "\\" + exe + "\",0" : folder + "\\" + exe;
        if (i % 3 != 0) e->InstallLocation = folder;
        entries.push_back(std::move(e));
    }
    std::printf("made %d program folders from %zu demo programs in %.2f s\n", kPrograms, programs.size(),
                secondsSince(t0));
    if (!ok) {
        std::printf("copying the demo programs failed\n");
        removeTree(root);
        return 1;
    }

    // Every program should show its own icon, or the timings measure the wrong thing.
    int own = 0;
    for (const auto& e : entries) {
        const iconRes r = iconForEntry(*e, 96);
        if (r.own) {
            ++own;
            DestroyIcon(r.h);
        }
    }
    std::printf("%d of %d programs have an icon of their own\n", own, kPrograms);
    ok = ok && own == kPrograms;

    // Warm-up of both (file cache, icon loading code), then alternate so that neither
    // gains from running after the other.
    timeBuild(entries, 8, ok);
    timeBuild(entries, 1, ok);
    std::vector<double> eight, one;
    for (int r = 0; r < kRepetitions; ++r) {
        eight.push_back(timeBuild(entries, 8, ok));
        one.push_back(timeBuild(entries, 1, ok));
    }
    const double eightBest = *std::min_element(eight.begin(), eight.end());
    const double oneBest = *std::min_element(one.begin(), one.end());
    std::printf("8 workers: best %.3f s, median %.3f s\n", eightBest, median(eight));
    std::printf("1 worker:  best %.3f s, median %.3f s\n", oneBest, median(one));
    std::printf("ratio 1 worker / 8 workers: best %.2f, median %.2f\n", oneBest / eightBest,
                median(one) / median(eight));

    std::vector<double> lookups8, lookups1;
    for (int r = 0; r < kRepetitions; ++r) {
        lookups8.push_back(timeLookups(entries, 8));
        lookups1.push_back(timeLookups(entries, 1));
    }
    std::printf("lookups alone (iconForEntry, no list): 8 threads median %.3f s, 1 thread median %.3f s\n",
                median(lookups8), median(lookups1));

    const auto t1 = std::chrono::steady_clock::now();
    removeTree(root);
    std::printf("removed the folders in %.2f s\n", secondsSince(t1));
    if (!ok) {
        std::printf("a build did not give one image per program\n");
        return 1;
    }
    return 0;
}
