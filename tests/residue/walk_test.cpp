// The folder walk on made-up trees: what it lists, in which order, what it refuses, and
// which folders it looks at at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "residue/scan.h"
#include "support/scoped_env.h"

namespace {

struct FakeNode {
    bool isDir = false;
    bool isLink = false;
    bool readable = true;
};

// A file system held in a map of full paths. Paths are compared exactly, so two names
// differing only in case can sit side by side, as a case-sensitive folder allows.
struct FakeFs {
    std::map<std::string, FakeNode> nodes;
    std::map<std::string, std::string> finalPaths;  // where a folder really lies, if elsewhere
    std::vector<std::string> statted, listed;
    // Extra names a listing reports, to try names no real file system gives.
    std::map<std::string, std::vector<FsEntry>> extra;

    void dir(const std::string& p) { nodes[p] = {true, false, true}; }
    void file(const std::string& p) { nodes[p] = {false, false, true}; }
    void link(const std::string& p, bool toDir = true) { nodes[p] = {toDir, true, true}; }
    void files(const std::string& folder, int count, const char* stem = "f") {
        dir(folder);
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%03d.txt", stem, i);
            file(folder + "\\" + name);
        }
    }

    ResidueFs fs() {
        ResidueFs f;
        f.stat = [this](const std::string& p) -> std::optional<FsNode> {
            statted.push_back(p);
            const auto it = nodes.find(p);
            if (it == nodes.end()) return std::nullopt;
            return FsNode{it->second.isDir, it->second.isLink};
        };
        f.finalPath = [this](const std::string& p) {
            const auto it = finalPaths.find(p);
            return it == finalPaths.end() ? p : it->second;
        };
        f.list = [this](const std::string& p) -> std::optional<std::vector<FsEntry>> {
            listed.push_back(p);
            const auto it = nodes.find(p);
            if (it == nodes.end() || !it->second.isDir || !it->second.readable) return std::nullopt;
            std::vector<FsEntry> out;
            // Reverse order: the walk must sort, whatever order the folder reports.
            for (auto n = nodes.rbegin(); n != nodes.rend(); ++n) {
                if (n->first.size() <= p.size() + 1 || !n->first.starts_with(p + "\\")) continue;
                const std::string rest = n->first.substr(p.size() + 1);
                if (rest.find('\\') != std::string::npos) continue;
                out.push_back({rest, {n->second.isDir, n->second.isLink}});
            }
            for (const FsEntry& e : extra[p]) out.push_back(e);
            return out;
        };
        return f;
    }
};

ProtectedDirs machine() {
    ProtectedDirs dirs;
    dirs.folders = {"C:\\ProgramData", "C:\\Users\\Bob\\AppData\\Roaming"};
    dirs.usersDir = "C:\\Users";
    return dirs;
}

std::vector<std::string> pathsOf(const ResidueList& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item->Path);
    return out;
}

class WalkTest : public ::testing::Test {
protected:
    ResidueList walk(std::string_view folder) {
        ResidueList items;
        SeenSet seen;
        addDirResidueIn(folder, items, seen, machine(), fake.fs());
        return items;
    }

    ScopedEnv windir{"windir", "C:\\Windows"};
    FakeFs fake;
};

}  // namespace

TEST_F(WalkTest, ByteOrderDepthFirstFilesOnly) {
    fake.dir("D:\\App");
    fake.file("D:\\App\\b.txt");
    fake.file("D:\\App\\C.txt");        // 'C' (0x43) sorts before 'a' (0x61)
    fake.file("D:\\App\\\xC3\xA9.txt");  // "é": its first byte 0xC3 sorts after every ASCII name
    fake.dir("D:\\App\\a");
    fake.file("D:\\App\\a\\z.txt");
    fake.dir("D:\\App\\a\\y");
    fake.file("D:\\App\\a\\y\\1.txt");
    fake.dir("D:\\App\\c");              // empty: contributes nothing
    fake.dir("D:\\App\\d");              // holds only a folder: contributes what is inside it
    fake.dir("D:\\App\\d\\e");
    fake.file("D:\\App\\d\\e\\f.txt");

    const ResidueList items = walk("D:\\App");
    const std::vector<std::string> want = {
        "D:\\App\\C.txt", "D:\\App\\a\\y\\1.txt", "D:\\App\\a\\z.txt",
        "D:\\App\\b.txt", "D:\\App\\d\\e\\f.txt", "D:\\App\\\xC3\xA9.txt",
    };
    EXPECT_EQ(pathsOf(items), want);
    for (const auto& item : items) {
        EXPECT_EQ(item->Kind, kindFile);
        EXPECT_EQ(item->Hive, 0u);
        EXPECT_EQ(item->Wow64, 0u);
        EXPECT_EQ(item->Display, "文件  " + item->Path);
    }
}

TEST_F(WalkTest, FolderIsExpandedTrimmedUnquotedAndCleaned) {
    fake.files("D:\\Games\\App", 2);
    ScopedEnv var("QLM_WALK_TEST", "D:\\Games");
    const std::vector<std::string> want = {"D:\\Games\\App\\f000.txt", "D:\\Games\\App\\f001.txt"};
    for (const char* folder : {"D:\\Games\\App", " D:/Games//App/ ", "\"D:\\Games\\App\\\"", "  \"D:\\Games\\App\"\t",
                               "%QLM_WALK_TEST%\\App", "D:\\Games\\Other\\..\\App"}) {
        EXPECT_EQ(pathsOf(walk(folder)), want) << folder;
    }
}

TEST_F(WalkTest, LimitCountsItemsListedBefore) {
    fake.files("D:\\App", 250);
    const ResidueList all = walk("D:\\App");
    ASSERT_EQ(all.size(), kResidueLimit);
    EXPECT_EQ(all.front()->Path, "D:\\App\\f000.txt");
    EXPECT_EQ(all.back()->Path, "D:\\App\\f199.txt");

    ResidueList items(150, makeKeyItem("HKCU", kHiveCurrentUser, kView64, "Software\\X\\Y"));
    SeenSet seen;
    addDirResidueIn("D:\\App", items, seen, machine(), fake.fs());
    ASSERT_EQ(items.size(), kResidueLimit);
    EXPECT_EQ(items[150]->Path, "D:\\App\\f000.txt");
    EXPECT_EQ(items.back()->Path, "D:\\App\\f049.txt");
}

TEST_F(WalkTest, StopsAsSoonAsTheListIsFull) {
    // The first folder fills the list; the walk must not look at anything after it.
    fake.dir("D:\\App");
    fake.files("D:\\App\\a", 250);
    fake.files("D:\\App\\b", 10);
    fake.files("D:\\App\\b\\deep", 10);
    fake.files("D:\\App\\c", 10);
    EXPECT_EQ(walk("D:\\App").size(), kResidueLimit);
    EXPECT_EQ(fake.listed, (std::vector<std::string>{"D:\\App", "D:\\App\\a"}));

    // A list that is already full does not even look at the folder.
    fake.statted.clear();
    fake.listed.clear();
    ResidueList full(kResidueLimit, makeKeyItem("HKCU", kHiveCurrentUser, kView64, "Software\\X\\Y"));
    SeenSet seen;
    addDirResidueIn("D:\\App", full, seen, machine(), fake.fs());
    EXPECT_EQ(full.size(), kResidueLimit);
    EXPECT_TRUE(fake.statted.empty());
    EXPECT_TRUE(fake.listed.empty());
}

TEST_F(WalkTest, LinksAreListedNeverEntered) {
    fake.dir("D:\\App");
    fake.file("D:\\App\\a.txt");
    fake.files("D:\\App\\data", 3);               // what lies behind...
    fake.link("D:\\App\\data");                   // ...a junction to a folder elsewhere
    fake.link("D:\\App\\readme.lnk", false);      // a file link
    fake.file("D:\\App\\z.txt");
    EXPECT_EQ(pathsOf(walk("D:\\App")),
              (std::vector<std::string>{"D:\\App\\a.txt", "D:\\App\\data", "D:\\App\\readme.lnk", "D:\\App\\z.txt"}));
    EXPECT_EQ(fake.listed, std::vector<std::string>{"D:\\App"});

    // An install folder that is itself a link is one item, the link, and is not entered.
    fake.listed.clear();
    fake.files("D:\\Linked", 3);
    fake.link("D:\\Linked");
    const ResidueList items = walk("\"D:\\Linked\\\"");
    EXPECT_EQ(pathsOf(items), std::vector<std::string>{"D:\\Linked"});
    EXPECT_EQ(items[0]->Display, "文件  D:\\Linked");
    EXPECT_TRUE(fake.listed.empty());
    // A link to a file is no folder: nothing.
    fake.link("D:\\FileLink", false);
    EXPECT_TRUE(walk("D:\\FileLink").empty());
}

TEST_F(WalkTest, PathsDifferingOnlyInCaseAreListedOnce) {
    fake.dir("D:\\App");
    fake.file("D:\\App\\Readme.txt");
    fake.file("D:\\App\\README.TXT");  // met first: 'E' sorts before 'e'
    fake.file("D:\\App\\readme.txt");
    EXPECT_EQ(pathsOf(walk("D:\\App")), std::vector<std::string>{"D:\\App\\README.TXT"});
}

TEST_F(WalkTest, OneSeenSetWalksAFolderOnceAndListsAPathOnce) {
    fake.files("D:\\App", 3);
    fake.files("D:\\App\\sub", 2);
    ResidueList items;
    SeenSet seen{"d:\\app\\f001.txt"};  // listed already, e.g. by an earlier scan
    addDirResidueIn("D:\\App", items, seen, machine(), fake.fs());
    EXPECT_EQ(pathsOf(items), (std::vector<std::string>{"D:\\App\\f000.txt", "D:\\App\\f002.txt",
                                                        "D:\\App\\sub\\f000.txt", "D:\\App\\sub\\f001.txt"}));
    fake.statted.clear();
    fake.listed.clear();
    addDirResidueIn("d:\\APP\\", items, seen, machine(), fake.fs());  // the same folder again
    EXPECT_TRUE(fake.statted.empty());
    addDirResidueIn("D:\\App\\sub", items, seen, machine(), fake.fs());  // walked, but nothing new
    EXPECT_EQ(fake.listed, std::vector<std::string>{"D:\\App\\sub"});
    EXPECT_EQ(items.size(), 4u);
}

TEST_F(WalkTest, UnreadableFoldersAreSkippedAndTheWalkGoesOn) {
    fake.dir("D:\\App");
    fake.files("D:\\App\\a", 1);
    fake.files("D:\\App\\b", 1);
    fake.nodes["D:\\App\\b"].readable = false;
    fake.files("D:\\App\\c", 1);
    EXPECT_EQ(pathsOf(walk("D:\\App")), (std::vector<std::string>{"D:\\App\\a\\f000.txt", "D:\\App\\c\\f000.txt"}));
    // An unreadable install folder gives nothing.
    fake.nodes["D:\\App"].readable = false;
    EXPECT_TRUE(walk("D:\\App").empty());
}

TEST_F(WalkTest, NamesThatWouldLeaveTheFolderAreDropped) {
    fake.dir("D:\\Outside");
    fake.file("D:\\Outside\\secret.txt");
    fake.files("D:\\Games\\App", 1);
    // As files they would list the folders they name; as a folder, what lies outside.
    fake.extra["D:\\Games\\App"] = {{"..", {false, false}},
                                    {".", {false, false}},
                                    {"..\\..\\Outside\\secret.txt", {false, false}},
                                    {"x/../../../Outside", {true, false}},
                                    {"", {false, false}}};
    EXPECT_EQ(pathsOf(walk("D:\\Games\\App")), std::vector<std::string>{"D:\\Games\\App\\f000.txt"});
    EXPECT_EQ(fake.listed, std::vector<std::string>{"D:\\Games\\App"});
}

TEST_F(WalkTest, RefusedFoldersAreNeverLookedAt) {
    // Each folder holds a file, so walking it would show.
    for (const char* folder : {"C:\\ProgramData", "C:\\Users\\Bob", "C:\\Users\\Bob\\AppData\\Roaming", "C:\\Users",
                               "C:\\Windows\\System32", "C:\\", "D:\\"})
        fake.files(folder, 1);
    fake.files("App", 1);
    const char* refused[] = {
        "C:\\ProgramData", "\"C:\\ProgramData\"", "C:\\Users\\Bob", "C:\\Users\\Bob\\AppData",
        "C:\\Users\\Bob\\AppData\\Roaming\\", "C:\\Users", "C:\\Windows\\System32", "C:\\", "D:", "D:\\",
        "App", ".", "",
    };
    for (const char* folder : refused) {
        EXPECT_TRUE(walk(folder).empty()) << folder;
    }
    EXPECT_TRUE(fake.statted.empty());
    EXPECT_TRUE(fake.listed.empty());
}

TEST_F(WalkTest, AFolderThatReallyLiesInAProtectedPlaceIsRefused) {
    // "D:\PROGRA~1" for a short name, a trailing dot, or a folder reached through a link
    // above it: the text looks harmless, the file system knows better.
    fake.files("D:\\Short", 1);
    fake.finalPaths["D:\\Short"] = "C:\\Users\\Bob\\AppData\\Roaming";
    fake.files("D:\\Mine", 1);
    fake.finalPaths["D:\\Mine"] = "D:\\Elsewhere\\Mine";  // harmless
    fake.files("D:\\Unknown", 1);
    fake.finalPaths["D:\\Unknown"] = "";                  // cannot be told: refused
    EXPECT_TRUE(walk("D:\\Short").empty());
    EXPECT_EQ(pathsOf(walk("D:\\Mine")), std::vector<std::string>{"D:\\Mine\\f000.txt"});
    EXPECT_TRUE(walk("D:\\Unknown").empty());
    // Neither refused folder was entered.
    EXPECT_EQ(fake.listed, std::vector<std::string>{"D:\\Mine"});
}

TEST_F(WalkTest, MissingFoldersAndFilesGiveNothing) {
    fake.file("D:\\app.exe");
    EXPECT_TRUE(walk("D:\\Missing").empty());
    EXPECT_TRUE(walk("D:\\app.exe").empty());
    EXPECT_TRUE(fake.listed.empty());
}
