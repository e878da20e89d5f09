#include <windows.h>

#include "base/env.h"
#include "base/handles.h"
#include "base/path.h"
#include "base/text.h"
#include "inventory/registry.h"
#include "inventory/scan_rules.h"
#include "residue/names.h"
#include "residue/scan.h"
#include "uninstall/command.h"

namespace {

// A file or folder handle is empty at INVALID_HANDLE_VALUE, as a find handle is.
using FileHandle = Owned<HANDLE, handles_detail::closeHandle, invalidHandle>;

std::optional<FsNode> statPath(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(u16(path), GetFileExInfoStandard, &data)) return std::nullopt;
    return FsNode{(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                  (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
}

// Where a folder really lies, as the file system names it once it has opened it: short
// names, trailing dots and links above the folder resolved.
std::string finalPathOf(const std::string& path) {
    FileHandle h(CreateFileW(u16(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return {};
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), VOLUME_NAME_DOS);
    if (n >= buf.size()) {
        buf.assign(n + 1, L'\0');
        n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), VOLUME_NAME_DOS);
    }
    if (n == 0 || n >= buf.size()) return {};
    std::string out = fromWide(buf.data(), n);
    if (out.starts_with("\\\\?\\UNC\\")) return "\\\\" + out.substr(8);
    if (out.starts_with("\\\\?\\")) return out.substr(4);
    return out;
}

std::optional<std::vector<FsEntry>> listDir(const std::string& path) {
    WIN32_FIND_DATAW fd;
    FindHandle find(FindFirstFileExW(u16(joinPath(path, "*")), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH));
    if (!find) return std::nullopt;
    std::vector<FsEntry> entries;
    do {
        FsEntry e;
        e.name = fromWide(fd.cFileName);
        if (e.name == "." || e.name == "..") continue;
        e.node.isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.node.isLink = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entries.push_back(std::move(e));
    } while (FindNextFileW(find.get(), &fd));
    return entries;
}

const ResidueFs& realFs() {
    static const ResidueFs fs{statPath, finalPathOf, listDir};
    return fs;
}

struct PublisherRoot {
    const char* label;
    std::uintptr_t root;
    std::uint32_t view;
};
constexpr PublisherRoot kPublisherRoots[] = {
    {"HKCU", kHiveCurrentUser, kView64},
    {"HKLM", kHiveLocalMachine, kView64},
    {"HKLM(32)", kHiveLocalMachine, kView32},
};

// Gathering the protected folders costs tens of milliseconds under Wine (dozens of known
// folder lookups). A folder refused by its text alone, or gone (as an install folder usually
// is once its uninstaller has run), needs none of it; one scan gathers them at most once.
void addDirResidueOnce(std::string_view folderIn, ResidueList& items, SeenSet& seen,
                       std::optional<ProtectedDirs>& dirs) {
    if (items.size() >= kResidueLimit) return;
    const std::string folder = installFolderOf(folderIn);
    if (isProtectedDir(folder, ProtectedDirs{})) return;
    const std::optional<FsNode> node = statPath(cleanPath(folder));
    if (!node || !node->isDir) return;
    if (!dirs) dirs = protectedDirs();
    addDirResidueIn(folder, items, seen, *dirs, realFs());
}

ResidueList scanResidueWith(const Entry& entry, std::optional<ProtectedDirs>& dirs) {
    SeenSet seen;
    ResidueList items;
    addDirResidueOnce(installFolderOf(entry.InstallLocation), items, seen, dirs);
    scanPublisherRegistry(entry, items);
    return items;
}

}  // namespace

void addDirResidue(std::string_view folder, ResidueList& items, SeenSet& seen) {
    std::optional<ProtectedDirs> dirs;
    addDirResidueOnce(folder, items, seen, dirs);
}

void scanPublisherRegistry(const Entry& entry, ResidueList& items) {
    const std::string publisher = trim(entry.Publisher);
    if (publisher.empty() || isGenericPublisher(publisher)) return;
    const std::string keyPath = "Software\\" + publisher;
    for (const PublisherRoot& row : kPublisherRoots) {
        const RegOpenResult key = regOpen(row.root, keyPath, row.view);
        if (!key.ok()) continue;
        for (const std::string& name : regEnumKeys(key.key.get())) {
            if (namesMatch(name, entry.Name))
                items.push_back(makeKeyItem(row.label, row.root, row.view, keyPath + "\\" + name));
        }
    }
}

ResidueList scanResidue(const Entry& entry) {
    std::optional<ProtectedDirs> dirs;
    return scanResidueWith(entry, dirs);
}

ResidueList scanForceResidue(const Entry& entry) {
    std::optional<ProtectedDirs> dirs;
    ResidueList items = scanResidueWith(entry, dirs);
    SeenSet seen;
    for (const ResidueItemPtr& item : items) seen.insert(toLower(item->Path));
    const std::string program = trim(expandEnv(splitCommand(entry.UninstallString).Program));
    // A bare name or a program in a drive root has the current folder or the root as its
    // folder; addDirResidue refuses both.
    if (!program.empty() && !isSystemUninstaller(program)) addDirResidueOnce(parentPath(program), items, seen, dirs);
    if (!entry.KeyPath.empty() && !seen.count(toLower(entry.KeyPath)))
        items.push_back(makeRegistrationItem(entry.Hive, entry.Wow64, entry.KeyPath));
    return items;
}
