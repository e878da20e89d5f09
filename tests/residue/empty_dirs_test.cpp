// Which folders a removal should have left empty, decided from paths and a list of the
// folders that exist.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "residue/empty_dirs.h"

namespace {

using Paths = std::vector<std::string>;

// The folders of a small disk: every one listed exists, nothing else does.
IsFolderFn disk(std::set<std::string> folders) {
    // Existence is an exact text match against the set, so only the prepared spelling counts:
    // "C:\\Apps" is found, but "c:\\apps" or "C:/Apps" would not be.
    return [folders = std::move(folders)](const std::string& p) { return folders.count(p) > 0; };
}

}  // namespace

// Forward slashes and doubled separators become single backslashes, "." is dropped and ".."
// removes the element before it; the trailing backslash goes even from a drive root, so "C:\\" and
// "C:" both give "C:".
TEST(PreparedFolder, CleanWithoutTrailingBackslashes) {
    EXPECT_EQ(preparedFolder("C:/Apps//Tool/"), "C:\\Apps\\Tool");
    EXPECT_EQ(preparedFolder("C:\\Apps\\.\\Tool\\bin\\.."), "C:\\Apps\\Tool");
    EXPECT_EQ(preparedFolder("C:\\"), "C:");
    EXPECT_EQ(preparedFolder("C:"), "C:");
}

// The floor is compared element by element and ignores letter case, keeping the first input's
// spelling. For {"C:\\Apps\\Tool", "C:\\Apps\\Tool2"}, a plain text prefix would wrongly give
// "C:\\Apps\\Tool". Inputs on different drives, or no input at all, give "".
TEST(FloorFolder, DeepestFolderHoldingAllOfThem) {
    const struct {
        Paths folders;
        const char* want;
    } cases[] = {
        {{"C:\\Apps\\Tool"}, "C:\\Apps\\Tool"},
        {{"C:\\Apps\\Tool\\"}, "C:\\Apps\\Tool"},
        {{"C:\\Apps\\Tool", "C:\\Apps\\Tool\\bin"}, "C:\\Apps\\Tool"},
        {{"C:\\Apps\\Tool\\bin", "C:\\Apps\\Tool"}, "C:\\Apps\\Tool"},
        {{"C:\\Apps\\Tool\\bin", "C:\\Apps\\Tool\\lib\\x"}, "C:\\Apps\\Tool"},
        {{"C:\\Apps\\Tool\\bin", "c:\\APPS\\tool\\BIN"}, "C:\\Apps\\Tool\\bin"},  // letter case ignored
        {{"C:\\Apps\\Tool", "C:\\Apps\\Tool2"}, "C:\\Apps"},                      // by element, not text
        {{"C:\\Apps\\Tool", "C:\\Other"}, "C:"},
        {{"C:\\Apps", "C:\\"}, "C:"},
        {{"C:\\Apps\\Tool", "D:\\Apps\\Tool"}, ""},                               // different drives
        {{}, ""},
    };
    // Printing the input list in the failure message shows which case in the table failed.
    for (const auto& c : cases) EXPECT_EQ(floorFolder(c.folders), c.want) << ::testing::PrintToString(c.folders);
}

TEST(EmptyDirsOf, FileFoldersThenTheirParentsUpToTheFloorDeepestFirst) {
    // "D:\\Data" exists, yet the two-drive case still expects nothing, so the empty floor stops
    // the result rather than the disk.
    const IsFolderFn all = disk({"C:", "D:", "C:\\Apps", "C:\\Apps\\Tool", "C:\\Apps\\Tool\\bin", "C:\\Apps\\Tool\\bin\\deep",
                                 "C:\\Apps\\Tool\\lib", "C:\\Apps\\Tool\\b", "C:\\Apps\\Tool\\a", "D:\\Data"});
    const struct {
        const char* what;
        Paths removed;
        Paths folders;
        // The folders list holds the folder of every listed item, unticked ones included, so it
        // can lower the floor; want is the expected result in order.
        Paths want;
    } cases[] = {
        {"install folder with a subfolder",
         {"C:\\Apps\\Tool\\a.txt", "C:\\Apps\\Tool\\bin\\b.dll"},
         {"C:\\Apps\\Tool", "C:\\Apps\\Tool\\bin"},
         {"C:\\Apps\\Tool\\bin", "C:\\Apps\\Tool"}},
        {"every file in one subfolder: it is the floor, the install folder stays",
         {"C:\\Apps\\Tool\\bin\\b.dll", "C:\\Apps\\Tool\\bin\\c.dll"},
         {"C:\\Apps\\Tool\\bin", "C:\\Apps\\Tool\\bin"},
         {"C:\\Apps\\Tool\\bin"}},
        {"a deeper folder climbs through folders without files of their own",
         {"C:\\Apps\\Tool\\bin\\deep\\x", "C:\\Apps\\Tool\\y"},
         {"C:\\Apps\\Tool\\bin\\deep", "C:\\Apps\\Tool"},
         {"C:\\Apps\\Tool\\bin\\deep", "C:\\Apps\\Tool\\bin", "C:\\Apps\\Tool"}},
        {"only removed files start the climb; unchecked ones only lower the floor",
         {"C:\\Apps\\Tool\\a.txt"},
         {"C:\\Apps\\Tool", "C:\\Apps\\Tool\\bin\\deep"},
         {"C:\\Apps\\Tool"}},
        {"equal depth keeps the order found",
         {"C:\\Apps\\Tool\\b\\1", "C:\\Apps\\Tool\\a\\2", "C:\\Apps\\Tool\\bin\\3"},
         {"C:\\Apps\\Tool\\b", "C:\\Apps\\Tool\\a", "C:\\Apps\\Tool\\bin"},
         {"C:\\Apps\\Tool\\b", "C:\\Apps\\Tool\\a", "C:\\Apps\\Tool\\bin", "C:\\Apps\\Tool"}},
        {"each folder once",
         {"C:\\Apps\\Tool\\1", "C:\\Apps\\Tool\\2", "C:\\Apps\\Tool\\bin\\3"},
         {"C:\\Apps\\Tool", "C:\\Apps\\Tool", "C:\\Apps\\Tool\\bin"},
         {"C:\\Apps\\Tool\\bin", "C:\\Apps\\Tool"}},
        {"separators and dots are cleaned",
         {"C:/Apps/Tool/./bin/b.dll", "C:\\Apps\\Tool\\\\a.txt"},
         {"C:/Apps/Tool/", "C:\\Apps\\Tool\\bin\\"},
         {"C:\\Apps\\Tool\\bin", "C:\\Apps\\Tool"}},
        {"a folder that does not exist is skipped and not climbed from",
         {"C:\\Apps\\Tool\\gone\\x", "C:\\Apps\\Tool\\bin\\y"},
         {"C:\\Apps\\Tool\\gone", "C:\\Apps\\Tool\\bin"},
         {"C:\\Apps\\Tool\\bin", "C:\\Apps\\Tool"}},
        {"nothing existing at all",
         {"C:\\Nowhere\\x"},
         {"C:\\Nowhere"},
         {}},
        {"files directly in a drive root",
         {"C:\\a.txt", "C:\\b.txt"},
         {"C:\\", "C:\\"},
         {}},
        {"a drive root as the floor of two folders",
         {"C:\\Apps\\Tool\\a", "C:\\Other\\b"},
         {"C:\\Apps\\Tool", "C:\\Other"},
         {}},
        {"two drives",
         {"C:\\Apps\\Tool\\a", "D:\\Data\\b"},
         {"C:\\Apps\\Tool", "D:\\Data"},
         {}},
        {"no removed file",
         {},
         {"C:\\Apps\\Tool"},
         {}},
        {"no folder",
         {"C:\\Apps\\Tool\\a"},
         {},
         {}},
        {"a short floor that is not a root still counts",
         {"C:\\Apps\\x"},
         {"C:\\Apps"},
         {"C:\\Apps"}},
    };
    // Worked case one: the floor of {Tool, Tool\\bin} is Tool. The climb starts at Tool\\bin, then
    // reaches Tool, and deepest first gives {bin, Tool}. When the floor is a drive root such as
    // "C:", nothing is returned, but a non-root floor like "C:\\Apps" is.
    for (const auto& c : cases) EXPECT_EQ(emptyDirsOf(c.removed, c.folders, all), c.want) << c.what;
}

TEST(EmptyDirsOf, LetterCaseOfTheFloorDoesNotMatterButSpellingsAreKept) {
    // Every path counts as existing, so only the floor and case rules shape the result.
    const IsFolderFn any = [](const std::string&) { return true; };
    // The floor comes from "C:\\Apps\\Tool", yet the climb from the lower-case file path stops
    // there. The results keep the file's own spelling.
    EXPECT_EQ(emptyDirsOf({"c:\\apps\\tool\\BIN\\x"}, {"C:\\Apps\\Tool", "C:\\Apps\\Tool\\bin"}, any),
              (Paths{"c:\\apps\\tool\\BIN", "c:\\apps\\tool"}));
}

TEST(EmptyDirsOf, AsksOnlyAboutFoldersBetweenTheFilesAndTheFloor) {
    std::vector<std::string> asked;
    // Records every folder the code asks about, in order, and answers that each exists.
    const IsFolderFn spy = [&](const std::string& p) {
        asked.push_back(p);
        return true;
    };
    emptyDirsOf({"C:\\Apps\\Tool\\bin\\b.dll"}, {"C:\\Apps\\Tool", "C:\\Apps\\Tool\\bin"}, spy);
    // Only folders from the file's folder up to the floor "C:\\Apps\\Tool" are asked about;
    // "C:\\Apps" and "C:" never are.
    EXPECT_EQ(asked, (Paths{"C:\\Apps\\Tool\\bin", "C:\\Apps\\Tool"}));
    asked.clear();
    // A file directly in a drive root has floor "C:", so no folder is asked about at all.
    emptyDirsOf({"C:\\a.txt"}, {"C:\\"}, spy);
    EXPECT_TRUE(asked.empty());
}
