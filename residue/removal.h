// Removing reviewed residue: registry keys are written to a backup file and deleted, files
// go to the Recycle Bin one shell call each, then the folders the removal emptied go too,
// deepest first and only when nothing at all is left inside them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "progress/progress_dialog.h"
#include "residue/item.h"

struct RemovalCounts {
    int done = 0;
    int failed = 0;
};
using ProgressFn = std::function<void(std::int64_t done, std::int64_t total, std::string_view text)>;
using CancelFn = std::function<bool()>;

// UI thread: applyResidue behind the progress dialog, cancellable. `program` names the
// backup file of this run.
JobOutcome deleteResidueWithUI(HWND owner, std::string_view title, const ResidueList& items,
                               const std::vector<bool>& checked, std::string_view program);
// Any worker: every item counts as checked, no progress, no cancel. (0, 0) for no items.
RemovalCounts cleanupSilent(HWND owner, const ResidueList& items, std::string_view program);
// Flag i belongs to item i; an item without a flag is unchecked. Order of removal: the
// checked keys, the checked files, then the emptied folders. The keys are written to one
// backup file first; a key that is not in it stays and counts as failed. A folder that
// still holds anything but empty folders stays and counts neither way.
RemovalCounts applyResidue(HWND owner, const ResidueList& items, const std::vector<bool>& checked,
                           std::string_view program, const ProgressFn& progress, const CancelFn& cancelled);
// One shell call per path, to the Recycle Bin. A relative path, one holding a wildcard and
// a real folder (the scan lists files and links only) count as failed without a call.
RemovalCounts recycleFiles(HWND owner, const std::vector<std::string>& paths, const ProgressFn& progress,
                           const CancelFn& cancelled);
// Deletes root\path with everything below it in the view; true when that succeeded.
bool deleteRegPath(std::uintptr_t root, std::string_view path, std::uint32_t view);
// The folders the removed files should have left empty, deepest first, never above the
// deepest folder holding all of fileFolders (see residue/empty_dirs.h).
std::vector<std::string> emptyDirsOf(const std::vector<std::string>& removedFiles,
                                     const std::vector<std::string>& fileFolders);
