#include "inventory/icons.h"

#include <shellapi.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "base/env.h"
#include "base/handles.h"
#include "base/path.h"
#include "base/text.h"
#include "inventory/icon_rules.h"
#include "uninstall/command.h"

extern EntryList allEntries;

HICON loadIconFile(std::string_view path) {
    const int side = dpi > 120 ? 20 : 16;
    return static_cast<HICON>(LoadImageW(nullptr, u16(path), IMAGE_ICON, side, side, LR_LOADFROMFILE));
}

HICON extractIcon(std::string_view path, int index) {
    HICON small = nullptr;
    if (ExtractIconExW(u16(path), index, nullptr, &small, 1) != 0 && small) return small;
    return nullptr;
}

HICON iconFromDisplayIcon(std::string_view displayIcon) {
    const auto ref = parseDisplayIcon(expandEnv(displayIcon));
    if (!ref) return nullptr;
    return ref->isIcoFile ? loadIconFile(ref->path) : extractIcon(ref->path, ref->index);
}

HICON iconFromInstallDir(std::string_view folderIn) {
    const std::string folder = trim(expandEnv(folderIn));
    if (folder.empty() || !isAbsolutePath(folder)) return nullptr;
    // Icons are never taken from the Windows folder.
    if (hasWindirPrefix(folder)) return nullptr;
    WIN32_FIND_DATAW fd;
    FindHandle find(FindFirstFileExW(u16(joinPath(folder, "*")), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                     nullptr, 0));
    if (!find) return nullptr;
    std::vector<FolderFile> files;
    do {
        FolderFile f;
        f.name = fromWide(fd.cFileName);
        if (f.name == "." || f.name == "..") continue;
        f.isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        f.size = (static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        files.push_back(std::move(f));
    } while (FindNextFileW(find.get(), &fd));
    const auto chosen = chooseFolderExe(std::move(files));
    if (!chosen) return nullptr;
    return extractIcon(joinPath(folder, *chosen), 0);
}

iconRes iconForEntry(const Entry& entry) {
    if (HICON h = iconFromDisplayIcon(entry.DisplayIcon)) return {h, true};
    if (HICON h = iconFromInstallDir(entry.InstallLocation)) return {h, true};
    if (!entry.UninstallString.empty()) {
        const std::string program = splitCommand(entry.UninstallString).Program;
        if (!program.empty() && isAbsolutePath(program)) {
            if (HICON h = iconFromInstallDir(parentPath(program))) return {h, true};
            if (HICON h = extractIcon(program, 0)) return {h, true};
        }
    }
    return {LoadIconW(nullptr, IDI_APPLICATION), false};
}

HIMAGELIST buildIconListFor(const EntryList& entries, int forDpi, int workers) {
    const int side = iconSide(forDpi);
    HIMAGELIST list = ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, 32, 512);
    std::vector<iconRes> slots(entries.size());
    // Workers take indexes in order from a shared counter; each writes only its own slots,
    // and the results are read after every worker has been joined.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < entries.size();) slots[i] = iconForEntry(*entries[i]);
        });
    }
    for (auto& t : pool) t.join();
    // Images are added in entry order, so the list follows the sorted entries whatever
    // order the workers finished in.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i]->IconIndex = 0;
        if (!slots[i].h) continue;
        entries[i]->IconIndex = ImageList_AddIcon(list, slots[i].h);
        if (slots[i].own) DestroyIcon(slots[i].h);
    }
    return list;
}

HIMAGELIST buildIconList() { return buildIconListFor(allEntries, dpi, 8); }
