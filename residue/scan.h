// The search for what a program left behind: every file below its install folder, the
// keys under its publisher's key that carry its name and, for a force uninstall, the files
// beside its uninstaller and its own registration. Searching never deletes anything; it
// runs on workers and touches no shared state.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "inventory/entry.h"
#include "residue/item.h"
#include "residue/protected_dirs.h"

// Lower-cased paths of the folders walked and the items listed through one set.
using SeenSet = std::unordered_set<std::string>;

// Install-folder files first (walk order), then the publisher keys (HKCU, HKLM, HKLM(32)).
ResidueList scanResidue(const Entry& entry);
// scanResidue, then the files beside the uninstaller not listed yet, then the registration.
ResidueList scanForceResidue(const Entry& entry);
// Appends every file below one folder, depth first, names in byte order, links listed and
// never entered, until the list holds kResidueLimit items. A protected folder, a relative
// one or one already in the seen set adds nothing.
void addDirResidue(std::string_view folder, ResidueList& items, SeenSet& seen);
// Appends the keys below Software\<publisher> whose names match the program's name.
void scanPublisherRegistry(const Entry& entry, ResidueList& items);

// The folder walk apart from the file system, so that its order, its limit and its
// refusals are decided in one place and can be tried on made-up trees.

// What the walk needs to know of a path.
struct FsNode {
    bool isDir = false;
    // A reparse point (symbolic link, junction, mount point): listed like a file and never
    // entered, so the walk cannot leave the folder it was given.
    bool isLink = false;
};
struct FsEntry {
    std::string name;
    FsNode node;
};
struct ResidueFs {
    // The node at a path; nothing when it cannot be queried (missing, no access).
    std::function<std::optional<FsNode>(const std::string& path)> stat;
    // Where a folder really lies: links above it, short names and trailing dots resolved.
    // Empty when that cannot be found out.
    std::function<std::string(const std::string& path)> finalPath;
    // The entries of a folder, without "." and ".."; nothing when it cannot be read.
    std::function<std::optional<std::vector<FsEntry>>(const std::string& path)> list;
};

// addDirResidue on a given file system and list of protected folders. The folder is
// expanded and trimmed; a folder the list protects, under its own name or where it really
// lies, contributes nothing. The walk stops as soon as the list is full.
void addDirResidueIn(std::string_view folder, ResidueList& items, SeenSet& seen, const ProtectedDirs& dirs,
                     const ResidueFs& fs);
