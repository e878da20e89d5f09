#include "residue/removal.h"

#include <shellapi.h>

#include "base/final_path.h"
#include "base/handles.h"
#include "base/path.h"
#include "base/text.h"
#include "inventory/registry.h"
#include "residue/empty_dirs.h"
#include "residue/protected_dirs.h"
#include "residue/reg_backup.h"

namespace {

constexpr const char* kDeletingKey = "正在删除注册表项：";
constexpr const char* kRecycling = "正在移到回收站：";

// FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI: to the Recycle Bin, no questions, no
// error boxes; the shell may still show its own progress for a long move.
constexpr FILEOP_FLAGS kRecycleFlags = 0x0450;

DWORD attributesOf(const std::string& path) { return GetFileAttributesW(u16(path)); }

bool isLink(DWORD attrs) { return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT); }
bool isRealFolder(DWORD attrs) {
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) && !isLink(attrs);
}

// Whether the path leads somewhere else than into its folder under its own name: a link
// to a file or folder elsewhere. False when that cannot be found out; the shell decides.
bool leadsElsewhere(const std::string& path) {
    const std::string real = finalPathOf(path), folder = finalPathOf(parentPath(path));
    if (real.empty() || folder.empty()) return false;
    return toLower(real) != toLower(joinPath(folder, lastElement(path)));
}

// One path to the Recycle Bin through the shell. The shell reads '*' and '?' as wildcards
// and a relative path against the current folder, so such paths never reach it: each could
// name files nobody reviewed.
bool recycleOne(HWND owner, const std::string& path) {
    if (!isAbsolutePath(path) || path.find_first_of("*?") != std::string::npos) return false;
    // A name ending in a dot or a space is dropped to another name on the way ("a." to
    // "a"): the shell would move a file nobody reviewed, or the folder itself.
    if (!keepsWin32Names(path)) return false;
    const WideText wide = u16(path);
    // The shell takes paths shorter than MAX_PATH only (Wine's crashes on long ones): a
    // longer one is left where it is and counted.
    if (!wide.get() || wide.buf.empty() || wide.buf.size() >= MAX_PATH) return false;
    // A list of one path: the path, its NUL, and the NUL that ends the list.
    std::u16string from = wide.buf;
    from.push_back(u'\0');
    SHFILEOPSTRUCTW op{};
    op.hwnd = owner;
    op.wFunc = FO_DELETE;
    op.pFrom = reinterpret_cast<const wchar_t*>(from.c_str());
    op.fFlags = kRecycleFlags;
    return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

// Whether nothing but folders lies below a folder, at any depth: no file and no link
// (links are not followed; whatever they point to is not ours to judge). A folder that
// cannot be read in full might hold anything, so it does not count as empty.
bool onlyFoldersBelow(const std::string& folder) {
    WIN32_FIND_DATAW fd;
    FindHandle find(FindFirstFileExW(u16(folder + "\\*"), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0));
    if (!find) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::string name = fromWide(fd.cFileName);
        if (name == "." || name == "..") continue;
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return false;
        // Looking into "sub." would list "sub" instead: what it holds cannot be seen.
        if (!keepsWin32Name(name)) return false;
        if (!onlyFoldersBelow(folder + "\\" + name)) return false;
    } while (FindNextFileW(find.get(), &fd));
    return GetLastError() == ERROR_NO_MORE_FILES;
}

// The folder pass's list comes from paths alone: a listed folder can still hold files the
// user unticked, files the scan never listed, or files that appeared since. Each folder is
// looked into right before it goes and kept if anything but empty folders is inside.
// A kept folder is not a failure: it is exactly what should stay.
RemovalCounts removeEmptiedFolders(HWND owner, const std::vector<std::string>& folders, const CancelFn& cancelled) {
    RemovalCounts c;
    for (const std::string& folder : folders) {
        if (cancelled && cancelled()) break;
        if (!isRealFolder(attributesOf(folder)) || !onlyFoldersBelow(folder)) continue;
        if (recycleOne(owner, folder))
            ++c.done;
        else
            ++c.failed;
    }
    return c;
}

// Parent and last name of a key path; false when the path has no backslash, starts with
// its only one, or ends in one. An empty last name would make RegDeleteTreeW empty the
// parent instead.
bool splitKeyPath(std::string_view path, std::string_view& parent, std::string_view& leaf) {
    const std::size_t cut = path.rfind('\\');
    if (cut == std::string_view::npos || cut == 0 || cut + 1 == path.size()) return false;
    parent = path.substr(0, cut);
    leaf = path.substr(cut + 1);
    return true;
}

}  // namespace

bool deleteRegPath(std::uintptr_t root, std::string_view path, std::uint32_t view) {
    std::string_view parentPath, leaf;
    if (!splitKeyPath(path, parentPath, leaf)) return false;
    const WideText wleaf = u16(leaf);
    // A name that does not convert would reach the call as "no name": the parent's contents.
    if (!wleaf.get()) return false;
    const RegOpenResult parent = regOpen(root, parentPath, view);
    if (!parent.ok()) return false;
    return RegDeleteTreeW(parent.key.get(), wleaf) == ERROR_SUCCESS;
}

RemovalCounts recycleFiles(HWND owner, const std::vector<std::string>& paths, const ProgressFn& progress,
                           const CancelFn& cancelled) {
    RemovalCounts c;
    const auto total = static_cast<std::int64_t>(paths.size());
    for (std::size_t j = 0; j < paths.size(); ++j) {
        if (cancelled && cancelled()) break;
        if (progress) progress(static_cast<std::int64_t>(j) + 1, total, kRecycling + paths[j]);
        // The scan lists files and links only; a real folder at such a path appeared after
        // the review, with contents nobody saw. A link to a folder stays and counts as
        // failed too: a shell that moves what it points to (Wine's does) would take a folder
        // that is not the program's.
        const DWORD attrs = attributesOf(paths[j]);
        const bool folderLink = isLink(attrs) && (attrs & FILE_ATTRIBUTE_DIRECTORY);
        // The same for a link to a file elsewhere (Wine shows such a link as a plain file):
        // its target is not the program's.
        if (!isRealFolder(attrs) && !folderLink && !leadsElsewhere(paths[j]) && recycleOne(owner, paths[j]))
            ++c.done;
        else
            ++c.failed;
    }
    return c;
}

std::vector<std::string> emptyDirsOf(const std::vector<std::string>& removedFiles,
                                     const std::vector<std::string>& fileFolders) {
    std::vector<std::string> dirs = emptyDirsOf(removedFiles, fileFolders, [](const std::string& path) {
        const DWORD attrs = attributesOf(path);
        return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
    });
    // The floor is the deepest folder holding every file folder. A force uninstall lists
    // the install folder and the uninstaller's folder, whose only common folder can be one
    // the system or the user owns (%LOCALAPPDATA%\Programs, Program Files): emptied, it
    // would go too. No folder the scan refuses to walk is ever removed.
    if (dirs.empty()) return dirs;
    const ProtectedDirs protectedSet = protectedDirs();
    std::erase_if(dirs, [&](const std::string& d) { return isProtectedDir(d, protectedSet); });
    return dirs;
}

RemovalCounts applyResidue(HWND owner, const ResidueList& items, const std::vector<bool>& checked,
                           std::string_view program, const ProgressFn& progress, const CancelFn& cancelled) {
    std::vector<const ResidueItem*> keys;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < items.size() && i < checked.size(); ++i) {
        if (!checked[i] || !items[i]) continue;
        if (items[i]->Kind == kindRegKey)
            keys.push_back(items[i].get());
        else if (items[i]->Kind == kindFile)
            files.push_back(items[i]->Path);
    }
    const auto keyCount = static_cast<std::int64_t>(keys.size());
    const std::int64_t total = keyCount + static_cast<std::int64_t>(files.size());

    // One backup file for the run, written before anything is deleted. A key that is not in
    // it is not deleted. Paths that can never be deleted are not read at all.
    std::vector<RegKeyRef> refs;
    std::vector<std::size_t> refOf(keys.size(), SIZE_MAX);
    for (std::size_t j = 0; j < keys.size(); ++j) {
        std::string_view parent, leaf;
        if (!splitKeyPath(keys[j]->Path, parent, leaf)) continue;
        refOf[j] = refs.size();
        refs.push_back({keys[j]->Hive, keys[j]->Path, keys[j]->Wow64});
    }
    const RegBackup backup = refs.empty() ? RegBackup{} : backupRegKeys(refs, program);

    RemovalCounts regs;
    for (std::size_t j = 0; j < keys.size(); ++j) {
        if (cancelled && cancelled()) return regs;
        if (progress) progress(static_cast<std::int64_t>(j) + 1, total, kDeletingKey + keys[j]->Path);
        const bool saved = refOf[j] != SIZE_MAX && backup.saved[refOf[j]];
        if (saved && deleteRegPath(keys[j]->Hive, keys[j]->Path, keys[j]->Wow64))
            ++regs.done;
        else
            ++regs.failed;
    }

    ProgressFn fileProgress;
    if (progress)
        fileProgress = [&](std::int64_t j, std::int64_t, std::string_view text) { progress(keyCount + j, total, text); };
    const RemovalCounts recycled = recycleFiles(owner, files, fileProgress, cancelled);

    std::vector<std::string> fileFolders;
    for (const ResidueItemPtr& item : items)
        if (item && item->Kind == kindFile) fileFolders.push_back(parentPath(item->Path));
    RemovalCounts folders;
    if (!fileFolders.empty() && recycled.failed == 0)
        folders = removeEmptiedFolders(owner, emptyDirsOf(files, fileFolders), cancelled);

    return {regs.done + recycled.done + folders.done, regs.failed + recycled.failed + folders.failed};
}

JobOutcome deleteResidueWithUI(HWND owner, std::string_view title, const ResidueList& items,
                               const std::vector<bool>& checked, std::string_view program) {
    return runWithProgress(owner, title, [&] {
        const RemovalCounts c = applyResidue(owner, items, checked, program, reportProgress, isCancelled);
        return JobCounts{c.done, c.failed};
    });
}

RemovalCounts cleanupSilent(HWND owner, const ResidueList& items, std::string_view program) {
    if (items.empty()) return {};
    return applyResidue(owner, items, std::vector<bool>(items.size(), true), program, nullptr, nullptr);
}
