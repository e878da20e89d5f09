#include <algorithm>

#include "base/path.h"
#include "base/text.h"
#include "inventory/scan_rules.h"
#include "residue/scan.h"

namespace {

// A name the walk can join to its folder without leaving it. The file system never
// reports anything else; a name that would climb out is dropped all the same.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string_view::npos;
}

// One folder being walked: its entries in byte order of their names and the next to visit.
struct Frame {
    std::string dir;
    std::vector<FsEntry> entries;
    std::size_t next = 0;
};

bool full(const ResidueList& items) { return items.size() >= kResidueLimit; }

}  // namespace

void addDirResidueIn(std::string_view folderIn, ResidueList& items, SeenSet& seen, const ProtectedDirs& dirs,
                     const ResidueFs& fs) {
    // A full list takes no file, so nothing below the folder is worth a look.
    if (full(items)) return;
    const std::string folder = installFolderOf(folderIn);
    if (isProtectedDir(folder, dirs)) return;
    const std::string root = cleanPath(folder);
    const std::string rootKey = toLower(root);
    if (seen.count(rootKey)) return;
    const std::optional<FsNode> node = fs.stat(root);
    if (!node || !node->isDir) return;
    if (node->isLink) {
        // A linked folder belongs to wherever it points: only the link itself is the
        // program's.
        seen.insert(rootKey);
        items.push_back(makeFileItem(root));
        return;
    }
    // "C:\PROGRA~1", "C:\ProgramData." or a folder reached through a link name a
    // protected folder in words the text tests above cannot see.
    if (isProtectedDir(fs.finalPath(root), dirs)) return;
    seen.insert(rootKey);

    // Depth first with an explicit stack: a deep tree cannot exhaust a worker's stack.
    std::vector<Frame> stack;
    const auto enter = [&](std::string dir) {
        std::optional<std::vector<FsEntry>> listing = fs.list(dir);
        if (!listing) return;  // unreadable: skipped, the walk goes on
        std::sort(listing->begin(), listing->end(),
                  [](const FsEntry& a, const FsEntry& b) { return a.name < b.name; });
        stack.push_back(Frame{std::move(dir), std::move(*listing), 0});
    };
    enter(root);
    // The walk ends as soon as the list is full: the rest of the tree could add nothing,
    // and a registration that names a huge folder must cost no more than a small one.
    while (!stack.empty() && !full(items)) {
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const FsEntry& entry = top.entries[top.next++];
        if (!isPlainName(entry.name)) continue;
        std::string path = joinPath(top.dir, entry.name);
        // A folder whose name Win32 rewrites ("bin.") cannot be walked by its path: the
        // path lists another folder ("bin"), or none. It is listed like a link instead, so
        // that the user sees it; its removal fails and is counted.
        if (entry.node.isDir && !entry.node.isLink && keepsWin32Name(entry.name)) {
            enter(std::move(path));  // folders are walked into, never listed
            continue;
        }
        if (!seen.insert(toLower(path)).second) continue;
        items.push_back(makeFileItem(std::move(path)));
    }
}
