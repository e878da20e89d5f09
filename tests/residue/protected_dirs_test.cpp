#include <gtest/gtest.h>

#include "residue/protected_dirs.h"
#include "support/scoped_env.h"

namespace {

// A machine as protectedDirs() would describe it: Bob's Documents redirected to drive D.
ProtectedDirs bobsMachine() {
    ProtectedDirs dirs;
    dirs.folders = {
        "C:\\Program Files",
        "C:\\Program Files (x86)",
        "C:\\Program Files\\Common Files",
        "C:\\ProgramData\\",
        "c:/users/bob/appdata/roaming",
        "C:\\Users\\Bob\\AppData\\Local",
        "C:\\Users\\Bob\\AppData\\Local\\Programs",
        "C:\\Users\\Bob\\AppData\\Local\\Temp",
        "C:\\Users\\Bob\\Desktop",
        "D:\\Data\\Documents",
        "",            // a folder the system could not name
        "Programs",    // nor a relative one: neither protects anything
    };
    dirs.usersDir = "C:\\Users";
    return dirs;
}

struct Case {
    const char* path;
    bool want;
};

}  // namespace

TEST(ProtectedDirKey, CleanNoTrailingSeparatorLowerCase) {
    EXPECT_EQ(protectedDirKey("C:\\Program Files\\"), "c:\\program files");
    EXPECT_EQ(protectedDirKey("C:\\"), "c:");
    EXPECT_EQ(protectedDirKey("c:/Users//Bob/./AppData/../Desktop/"), "c:\\users\\bob\\desktop");
    EXPECT_EQ(protectedDirKey("\\\\Server\\Share\\"), "\\\\server\\share");
}

TEST(IsProtectedDir, Table) {
    ScopedEnv windir("windir", "C:\\Windows");
    const ProtectedDirs dirs = bobsMachine();
    const Case cases[] = {
        // Nothing to walk, or nothing the folder can be pinned to.
        {"", true},
        {"   ", true},
        {".", true},
        {"App", true},                         // relative: whatever the current folder holds
        {".\\App", true},
        {"..\\App", true},
        {"\\App", true},                       // rooted, but on the current drive
        {"C:App", true},                       // the current folder of drive C
        {"\\\\?\\C:\\Games\\App", true},       // device namespace: the text hides the folder
        {"\\\\.\\C:\\Games\\App", true},
        {"//?/C:/Games/App", true},
        // Roots.
        {"C:\\", true},
        {"D:/", true},
        {"C:\\Games\\..", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\", true},
        {"\\\\server", true},
        {"\\\\server\\share\\App", false},
        // The fixed folders and the Windows tree.
        {"C:\\Windows\\System32", true},
        {"C:\\Program Files (x86)\\", true},
        // Folders the machine names: themselves, in any spelling...
        {"C:\\ProgramData", true},
        {"c:\\programdata\\", true},
        {"C:\\Program Files\\Common Files", true},
        {"C:\\Program Files\\Vendor\\..\\Common Files", true},
        {"C:\\Users\\Bob\\AppData\\Roaming", true},
        {"C:/Users/Bob/AppData/Local/Temp/", true},
        {"C:\\Users\\Bob\\AppData\\Local\\Programs", true},
        {"C:\\Users\\Bob\\Desktop", true},
        {"D:\\Data\\Documents", true},
        // ...every folder above them, since walking it walks them...
        {"C:\\Users\\Bob\\AppData", true},
        {"D:\\Data", true},
        // ...but not what lies inside them: that is where programs install.
        {"C:\\Program Files\\Vendor", false},
        {"C:\\Program Files\\Common Files\\Vendor", false},
        {"C:\\ProgramData\\Vendor\\App", false},
        {"C:\\Users\\Bob\\AppData\\Roaming\\Vendor", false},
        {"C:\\Users\\Bob\\AppData\\Local\\Programs\\App", false},
        {"C:\\Users\\Bob\\Desktop\\Tool", false},
        {"D:\\Data\\Documents\\Tool", false},
        {"D:\\Data2", false},                  // a sibling whose name only starts alike
        {"C:\\Users\\Bob\\AppDataX", false},
        // The users folder, every profile root in it, and nothing deeper.
        {"C:\\Users", true},
        {"C:\\Users\\Bob", true},
        {"C:\\Users\\Alice", true},            // another user's profile, named nowhere else
        {"C:\\Users\\Public\\", true},
        {"C:\\Users\\Bob\\..\\Carol", true},
        {"C:\\Users\\Alice\\Tools", false},
        {"C:\\UsersX\\App", false},
        {"D:\\Games\\App", false},
        {"  D:\\Games\\App  ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isProtectedDir(c.path, dirs), c.want) << c.path;
}

TEST(IsProtectedDir, WithNothingGatheredTheTextRulesStillHold) {
    ScopedEnv windir("windir", "C:\\Windows");
    const ProtectedDirs none;
    const Case cases[] = {
        {"C:\\", true},
        {"unins000.exe\\..", true},
        {"Tools", true},
        {"C:\\Users", true},
        {"C:\\Program Files", true},
        {"C:\\windows\\temp", true},
        {"C:\\Users\\Bob", false},        // only a gathered users folder names the profiles
        {"C:\\ProgramData", false},
        {"C:\\Games\\App", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isProtectedDir(c.path, none), c.want) << c.path;
}

TEST(IsProtectedDir, UsersFolderElsewhere) {
    ScopedEnv windir("windir", "C:\\Windows");
    ProtectedDirs dirs;
    dirs.usersDir = "E:\\Profiles\\";
    EXPECT_TRUE(isProtectedDir("E:\\Profiles", dirs));
    EXPECT_TRUE(isProtectedDir("e:\\profiles\\Bob", dirs));
    EXPECT_FALSE(isProtectedDir("E:\\Profiles\\Bob\\Games", dirs));
    EXPECT_FALSE(isProtectedDir("E:\\ProfilesOld\\Bob", dirs));
}
