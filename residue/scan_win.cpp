/*
 * Runs the residue search on the real Windows file system and registry. scanResidue and
 * scanForceResidue each start with an empty optional ProtectedDirs and pass it through
 * scanResidueWith and addDirResidueOnce, so one scan gathers the protected folders at most once,
 * and only for a folder that exists. The folder walk itself is addDirResidueIn, given statPath,
 * finalPathOf and listDir as its file system. A force scan seeds a new seen set from what the
 * first scan listed, then walks the uninstaller's folder and adds the registration.
 */
#include <windows.h>

#include "base/env.h"
#include "base/final_path.h"
#include "base/handles.h"
#include "base/path.h"
#include "base/text.h"
#include "inventory/registry.h"
#include "inventory/scan_rules.h"
#include "residue/names.h"
#include "residue/scan.h"
#include "uninstall/command.h"

namespace {

std::optional<FsNode> statPath(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A failed query (missing path, no access) gives nothing; the reparse-point bit becomes isLink
    // for files and folders alike.
    if (!GetFileAttributesExW(u16(path), GetFileExInfoStandard, &data)) return std::nullopt;
    return FsNode{(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                  (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
}

std::optional<std::vector<FsEntry>> listDir(const std::string& path) {
    WIN32_FIND_DATAW fd;
    FindHandle find(FindFirstFileExW(u16(joinPath(path, "*")), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH));
    // Nothing only when the first lookup fails; a later FindNextFileW failure ends the listing
    // with what was gathered, in the system's order (addDirResidueIn sorts it).
    if (!find) return std::nullopt;
    std::vector<FsEntry> entries;
    do {
        FsEntry e;
        e.name = fromWide(fd.cFileName);
        // In a do-while, continue jumps to the condition, so FindNextFileW still moves past the
        // dot entries.
        if (e.name == "." || e.name == "..") continue;
        e.node.isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.node.isLink = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entries.push_back(std::move(e));
    } while (FindNextFileW(find.get(), &fd));
    return entries;
}

const ResidueFs& realFs() {
    // Built once, on the first call; the local static's initialisation is thread-safe in C++.
    static const ResidueFs fs{statPath, finalPathOf, listDir};
    return fs;
}

struct PublisherRoot {
    const char* label;
    std::uintptr_t root;
    std::uint32_t view;
};
// The roots are searched in this order, which gives the HKCU, HKLM, HKLM(32) order of the listed
// keys.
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
    // An empty list leaves only the tests isProtectedDir makes on the text itself.
    if (isProtectedDir(folder, ProtectedDirs{})) return;
    const std::optional<FsNode> node = statPath(cleanPath(folder));
    if (!node || !node->isDir) return;
    // Filled on the first folder that gets this far; later calls with the same optional reuse it.
    if (!dirs) dirs = protectedDirs();
    // addDirResidueIn repeats the limit, text and existence checks and adds the seen-set and
    // final-path tests.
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
    // An empty or generic publisher would match keys of unrelated programs, so no key is searched.
    if (publisher.empty() || isGenericPublisher(publisher)) return;
    const std::string keyPath = "Software\\" + publisher;
    for (const PublisherRoot& row : kPublisherRoots) {
        const RegOpenResult key = regOpen(row.root, keyPath, row.view);
        if (!key.ok()) continue;
        // Each root is searched on its own, so a match under both HKLM views is listed twice, once
        // per label.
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
    // Only item paths go in, not the folders the first walk entered, so the uninstaller's folder
    // may be walked again but adds only files not yet listed.
    for (const ResidueItemPtr& item : items) seen.insert(toLower(item->Path));
    const std::string program = trim(expandEnv(splitCommand(entry.UninstallString).Program));
    // A bare name or a program in a drive root has the current folder or the root as its
    // folder; addDirResidue refuses both.
    if (!program.empty() && !isSystemUninstaller(program)) addDirResidueOnce(parentPath(program), items, seen, dirs);
    // Skipped when a listed item already has the registration's path, compared in lower case.
    if (!entry.KeyPath.empty() && !seen.count(toLower(entry.KeyPath)))
        items.push_back(makeRegistrationItem(entry.Hive, entry.Wow64, entry.KeyPath));
    return items;
}
