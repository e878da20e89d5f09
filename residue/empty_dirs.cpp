/*
 * Works out, from paths alone, which folders removing some files should have emptied. floorFolder
 * climbs from the first folder until one folder holds all of the program's file folders.
 * emptyDirsOf then walks upward from each removed file's folder and keeps the existing folders
 * down from that floor. It returns them deepest first, so a caller can remove children before
 * their parents.
 */
#include "residue/empty_dirs.h"

#include <algorithm>
#include <deque>

#include "base/path.h"
#include "base/text.h"

namespace {

// Equal to the folder, or below it.
bool within(const std::string& lowerPath, const std::string& lowerFolder) {
    if (lowerPath == lowerFolder) return true;
    // The backslash test keeps "c:\apps2" from counting as inside "c:\apps".
    return lowerPath.size() > lowerFolder.size() && lowerPath.starts_with(lowerFolder) &&
           lowerPath[lowerFolder.size()] == '\\';
}

std::size_t depth(const std::string& path) { return std::count(path.begin(), path.end(), '\\'); }

}  // namespace

std::string preparedFolder(std::string_view path) {
    std::string p = cleanPath(path);
    while (!p.empty() && p.back() == '\\') p.pop_back();
    return p;
}

std::string floorFolder(const std::vector<std::string>& folders) {
    if (folders.empty()) return {};
    std::string floor = preparedFolder(folders.front());
    std::string lowerFloor = toLower(floor);
    for (std::size_t i = 1; i < folders.size(); ++i) {
        const std::string lower = toLower(preparedFolder(folders[i]));
        // For "C:\A\B" then "C:\A\C", the floor starts at "C:\A\B", which does not hold the second
        // folder, so it climbs once to "C:\A", which does.
        while (!within(lower, lowerFloor)) {
            // A drive root is its own parent: climbing ends there.
            const std::string up = preparedFolder(parentPath(floor));
            if (up == floor) return {};
            floor = up;
            lowerFloor = toLower(floor);
        }
    }
    return floor;
}

std::vector<std::string> emptyDirsOf(const std::vector<std::string>& removedFiles,
                                     const std::vector<std::string>& fileFolders, const IsFolderFn& isFolder) {
    std::vector<std::string> found;
    const std::string floor = floorFolder(fileFolders);
    // "C:" and shorter: a drive root (or nothing) is never a floor.
    if (floor.size() < 4) return found;
    const std::string lowerFloor = toLower(floor);

    std::deque<std::string> queue;
    for (const std::string& file : removedFiles) queue.push_back(parentPath(file));
    while (!queue.empty()) {
        const std::string d = preparedFolder(queue.front());
        queue.pop_front();
        // Files that share a folder queue it once each; this check drops the repeats and stops the
        // same climb from running twice.
        if (std::find(found.begin(), found.end(), d) != found.end()) continue;
        // A folder shorter than the floor lies above it, so the climb from each file ends at the
        // floor.
        if (d.size() < floor.size() || !toLower(d).starts_with(lowerFloor)) continue;
        if (!isFolder(d)) continue;
        found.push_back(d);
        const std::string up = preparedFolder(parentPath(d));
        if (up != d) queue.push_back(up);
    }
    // Depth is the count of backslashes; the stable sort keeps folders of equal depth in the order
    // they were found.
    std::stable_sort(found.begin(), found.end(),
                     [](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
    return found;
}
