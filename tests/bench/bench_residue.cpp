// Times scanResidue on an install folder of 100,000 files against one of 1,000 files laid
// out the same way (folders of 1,000 files each). The walk stops as soon as the list holds
// 200 items, so both should cost about the same; a full listing of the large tree is timed
// once to show what the limit saves. The trees are built once in the prefix and reused.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/text.h"
#include "inventory/entry.h"
#include "residue/protected_dirs.h"
#include "residue/scan.h"

namespace {

constexpr int kFilesPerFolder = 1000;
constexpr int kRepetitions = 7;
const std::string kBase = "C:\\qlm-bench\\residue";

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool exists(const std::string& path) { return GetFileAttributesW(u16(path)) != INVALID_FILE_ATTRIBUTES; }

// A tree of `folders` folders of kFilesPerFolder files, finished by a marker file so that an
// interrupted build is redone rather than reused.
bool buildTree(const std::string& root, int folders) {
    const std::string done = root + "\\.complete";
    if (exists(done)) return true;
    const auto t0 = std::chrono::steady_clock::now();
    CreateDirectoryW(u16(kBase.substr(0, kBase.rfind('\\'))), nullptr);
    CreateDirectoryW(u16(kBase), nullptr);
    CreateDirectoryW(u16(root), nullptr);
    char name[32];
    for (int d = 0; d < folders; ++d) {
        std::snprintf(name, sizeof name, "\\d%03d", d);
        const std::string dir = root + name;
        CreateDirectoryW(u16(dir), nullptr);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            std::snprintf(name, sizeof name, "\\f%04d.dat", f);
            HANDLE h = CreateFileW(u16(dir + name), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
            if (h == INVALID_HANDLE_VALUE) return false;
            CloseHandle(h);
        }
    }
    HANDLE h = CreateFileW(u16(done), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    std::printf("built %s: %d files in %.1f s\n", root.c_str(), folders * kFilesPerFolder, secondsSince(t0));
    return true;
}

// Every file below a folder, the plainest way: what a walk without the limit would read.
std::size_t countAll(const std::string& dir) {
    std::size_t n = 0;
    WIN32_FIND_DATAW fd;
    FindHandle find(FindFirstFileExW(u16(dir + "\\*"), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH));
    if (!find) return 0;
    do {
        const std::string name = fromWide(fd.cFileName);
        if (name == "." || name == "..") continue;
        n += (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? countAll(dir + "\\" + name) : 1;
    } while (FindNextFileW(find.get(), &fd));
    return n;
}

}  // namespace

int main() {
    const std::string big = kBase + "\\big";
    const std::string small = kBase + "\\small";
    if (!buildTree(small, 1) || !buildTree(big, 100)) {
        std::printf("building the trees failed\n");
        return 1;
    }
    Entry bigEntry, smallEntry;
    bigEntry.Name = smallEntry.Name = "QlmBench Residue";
    bigEntry.InstallLocation = big;
    smallEntry.InstallLocation = small;

    // Warm-up of both, then alternate so that neither gains from the other's caching.
    std::size_t bigItems = scanResidue(bigEntry).size();
    std::size_t smallItems = scanResidue(smallEntry).size();
    std::vector<double> bigTimes, smallTimes;
    for (int r = 0; r < kRepetitions; ++r) {
        auto t = std::chrono::steady_clock::now();
        bigItems = scanResidue(bigEntry).size();
        bigTimes.push_back(secondsSince(t));
        t = std::chrono::steady_clock::now();
        smallItems = scanResidue(smallEntry).size();
        smallTimes.push_back(secondsSince(t));
    }
    std::printf("scanResidue, 100,000 files: %zu items, median %.1f ms, best %.1f ms\n", bigItems,
                median(bigTimes) * 1000, *std::min_element(bigTimes.begin(), bigTimes.end()) * 1000);
    std::printf("scanResidue,   1,000 files: %zu items, median %.1f ms, best %.1f ms\n", smallItems,
                median(smallTimes) * 1000, *std::min_element(smallTimes.begin(), smallTimes.end()) * 1000);
    std::printf("ratio 100,000 / 1,000: median %.3f (goal <= 1.5)\n", median(bigTimes) / median(smallTimes));

    // Part of each scan that is not the walk: gathering the protected folders.
    std::vector<double> dirTimes;
    for (int r = 0; r < kRepetitions; ++r) {
        const auto t = std::chrono::steady_clock::now();
        const ProtectedDirs dirs = protectedDirs();
        dirTimes.push_back(secondsSince(t));
    }
    std::printf("protectedDirs() alone: median %.1f ms\n", median(dirTimes) * 1000);

    const auto t = std::chrono::steady_clock::now();
    const std::size_t all = countAll(big);
    std::printf("for comparison, listing all of the large tree: %zu files in %.1f ms\n", all, secondsSince(t) * 1000);
    return bigItems == kResidueLimit && smallItems == kResidueLimit ? 0 : 1;
}
