// Which folders the removal of some files should have left empty: from each removed file's
// folder upward, never above the deepest folder that holds every file of the program (the
// floor), never a drive root. Decided from paths alone; the caller says which folders exist
// and still looks into each folder before it goes.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using IsFolderFn = std::function<bool(const std::string&)>;

// The path cleaned lexically without trailing backslashes: "C:/Apps//Tool/" -> "C:\Apps\Tool",
// "C:\" -> "C:".
std::string preparedFolder(std::string_view path);

// The deepest folder that holds every one of the folders or is one of them, compared
// without regard to letter case, in prepared form; "" when there are none or they have no
// common folder (different drives).
std::string floorFolder(const std::vector<std::string>& folders);

// removedFiles: the files that were moved away; fileFolders: the folder of every file of
// the program, removed or not. Returns existing folders, deepest first (folders of equal
// depth in the order found); empty when the floor is a drive root or there is none.
std::vector<std::string> emptyDirsOf(const std::vector<std::string>& removedFiles,
                                     const std::vector<std::string>& fileFolders, const IsFolderFn& isFolder);
