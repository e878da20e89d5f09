#include "inventory/icons.h"

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include "base/env.h"
#include "base/handles.h"
#include "base/path.h"
#include "base/text.h"
#include "inventory/icon_rules.h"
#include "inventory/scan_rules.h"
#include "uninstall/command.h"

namespace {
// Icon files above this size are not read: an icon with every common size and depth is a
// few hundred KiB.
constexpr std::uint64_t kMaxIconFile = 16u << 20;

bool readAt(HANDLE file, std::uint64_t offset, void* buf, DWORD n) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    return ReadFile(file, buf, n, &got, &at) && got == n;
}

// Whether the system's icon reader may be given this file. The reader trusts the sizes and
// offsets a file states: Wine's reads past the end of the file when an icon file's
// directory or bitmap header lies, or a 16-bit program's resource table does, and takes
// the whole process down with it. So only files on disk go to it, and of those only icon
// files that icoFileSound accepts and, when `programs`, programs and libraries with a PE
// header.
bool iconSourceSound(const wchar_t* path, bool programs) {
    FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    // A read from a pipe or a device may never return.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 6) return false;
    const auto fileSize = static_cast<std::uint64_t>(size.QuadPart);
    std::uint8_t head[64] = {};
    const auto headSize = static_cast<DWORD>(std::min<std::uint64_t>(fileSize, sizeof head));
    if (!readAt(file.get(), 0, head, headSize)) return false;
    if (const auto next = newHeaderOffset(std::span<const std::uint8_t>(head, headSize))) {
        std::uint8_t signature[4] = {};
        return programs && std::uint64_t{*next} + 4 <= fileSize && readAt(file.get(), *next, signature, 4) &&
               std::memcmp(signature, "PE\0\0", 4) == 0;
    }
    if (fileSize > kMaxIconFile) return false;
    std::vector<std::uint8_t> bytes(fileSize);
    return readAt(file.get(), 0, bytes.data(), static_cast<DWORD>(fileSize)) && icoFileSound(bytes);
}
}  // namespace

HICON loadIconFile(std::string_view path, int forDpi) {
    const WideText wpath = u16(path);
    if (!wpath.get() || !iconSourceSound(wpath, false)) return nullptr;
    const int side = forDpi > 120 ? 20 : 16;
    return static_cast<HICON>(LoadImageW(nullptr, wpath, IMAGE_ICON, side, side, LR_LOADFROMFILE));
}

HICON extractIcon(std::string_view path, int index) {
    const WideText wpath = u16(path);
    if (!wpath.get()) return nullptr;
    // The reader looks for the file along the search path; the file it would read is the
    // one checked and then named to it.
    std::vector<wchar_t> found(32768);
    const DWORD n = SearchPathW(nullptr, wpath, nullptr, static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (n == 0 || n >= found.size() || !iconSourceSound(found.data(), true)) return nullptr;
    HICON small = nullptr;
    if (ExtractIconExW(found.data(), index, nullptr, &small, 1) != 0 && small) return small;
    return nullptr;
}

HICON iconFromDisplayIcon(std::string_view displayIcon, int forDpi) {
    const auto ref = parseDisplayIcon(expandEnv(displayIcon));
    if (!ref) return nullptr;
    return ref->isIcoFile ? loadIconFile(ref->path, forDpi) : extractIcon(ref->path, ref->index);
}

namespace {
// The folder search of iconFromInstallDir. `missing` tells the caller that the folder does
// not exist at all, so nothing inside it can be read either.
HICON folderIcon(std::string_view folderIn, bool& missing) {
    missing = false;
    // Many installers store "InstallLocation" in double quotes; the folder is what lies
    // between them.
    const std::string folder = installFolderOf(folderIn);
    if (folder.empty() || !isAbsolutePath(folder)) return nullptr;
    // Icons are never taken from the Windows folder.
    if (hasWindirPrefix(folder)) return nullptr;
    WIN32_FIND_DATAW fd;
    FindHandle find(FindFirstFileExW(u16(joinPath(folder, "*")), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                     nullptr, 0));
    if (!find) {
        missing = GetLastError() == ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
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

std::string folderKey(std::string_view folder) { return toLower(cleanPath(installFolderOf(folder))); }
}  // namespace

HICON iconFromInstallDir(std::string_view folder) {
    bool missing = false;
    return folderIcon(folder, missing);
}

iconRes iconForEntry(const Entry& entry, int forDpi) {
    if (HICON h = iconFromDisplayIcon(entry.DisplayIcon, forDpi)) return {h, true};
    bool installMissing = false;
    if (HICON h = folderIcon(entry.InstallLocation, installMissing)) return {h, true};
    if (!entry.UninstallString.empty()) {
        const std::string program = splitCommand(entry.UninstallString).Program;
        if (!program.empty() && isAbsolutePath(program)) {
            // Most uninstallers sit in the install folder. When that folder was just found
            // not to exist, searching it again and opening the uninstaller in it can only
            // fail; every lookup is a server round trip under Wine, and a list of programs
            // whose files are gone would otherwise pay for each twice.
            const std::string folder = parentPath(program);
            bool missing = installMissing && folderKey(folder) == folderKey(entry.InstallLocation);
            if (!missing) {
                if (HICON h = folderIcon(folder, missing)) return {h, true};
            }
            if (!missing) {
                if (HICON h = extractIcon(program, 0)) return {h, true};
            }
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
            for (std::size_t i; (i = next.fetch_add(1)) < entries.size();) slots[i] = iconForEntry(*entries[i], forDpi);
        });
    }
    for (auto& t : pool) t.join();
    // Images are added in entry order, so the list follows the sorted entries whatever
    // order the workers finished in.
    // The shared application icon goes into the list once and every entry that fell back
    // to it points at that one image: adding an icon costs milliseconds under Wine, and a
    // machine full of registrations without icons would otherwise wait seconds for copies
    // of the same picture.
    int sharedIndex = -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i]->IconIndex = 0;
        if (!slots[i].h) continue;
        if (!slots[i].own) {
            if (sharedIndex < 0) sharedIndex = ImageList_AddIcon(list, slots[i].h);
            entries[i]->IconIndex = sharedIndex;
            continue;
        }
        entries[i]->IconIndex = ImageList_AddIcon(list, slots[i].h);
        DestroyIcon(slots[i].h);
    }
    return list;
}
