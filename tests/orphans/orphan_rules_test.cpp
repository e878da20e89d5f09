// Which registrations count as orphans, against a made-up file system, and the texts the
// cleanup shows.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "orphans/orphan_rules.h"
#include "support/entries.h"
#include "support/scoped_env.h"

namespace {

// A file system of a few paths (letter case and a trailing separator ignored, as on
// Windows); it records what was asked.
struct FakeDisk {
    // Keys must be lower case with no trailing backslash, because probe reduces every asked path
    // to that form before looking it up; a key with a capital letter could never be found.
    std::map<std::string, PathKind> paths;
    // Each path handed to the probe, in call order and exactly as given, before lowering; the
    // tests count these and compare them with expected paths.
    std::vector<std::string> asked;
    // The returned callable captures this, so the FakeDisk must outlive every call to it; each
    // test keeps its disk alive across isOrphan.
    PathKindOf probe() {
        return [this](const std::string& p) {
            asked.push_back(p);
            std::string key = toLower(p);
            while (key.size() > 3 && key.back() == '\\') key.pop_back();
            const auto it = paths.find(key);
            // Any path not in the map is Missing, so the Gone paths used by the cases need no
            // entries.
            return it == paths.end() ? PathKind::Missing : it->second;
        };
    }
};

FakeDisk disk() {
    FakeDisk d;
    for (const char* dir : {"c:\\apps\\live", "c:\\windows", "c:\\windows\\system32", "c:\\apps\\dironly"})
        d.paths[dir] = PathKind::Directory;
    // c:\windows.tools holds files so the cases can show that a folder merely starting with the
    // Windows folder's name is not inside it; d:\portable\rundll32.exe is a rundll32 outside that
    // folder.
    for (const char* file : {"c:\\apps\\live\\unins000.exe", "c:\\apps\\other\\uninst.exe",
                             "c:\\windows\\system32\\rundll32.exe", "c:\\users\\me\\appdata\\local\\tool\\tool.exe",
                             "c:\\windows\\system32\\shell32.dll", "c:\\windows.tools\\uninst.exe",
                             "c:\\windows.tools\\tool.exe", "d:\\portable\\rundll32.exe"})
        d.paths[file] = PathKind::File;
    // An uninstall path that exists as a directory rather than a file.
    d.paths["c:\\apps\\dironly\\uninstall"] = PathKind::Directory;
    return d;
}

// One table row: what labels a failure, the next three strings fill UninstallString,
// InstallLocation and DisplayIcon, msi sets IsMsiexec, and orphan is the expected answer.
struct Case {
    const char* what;
    const char* uninstall;
    const char* location;
    const char* icon;
    bool msi;
    bool orphan;
};

}  // namespace

TEST(IsOrphan, Table) {
    // The cases about Windows programs take the Windows folder to be C:\Windows, given here
    // through windir.
    ScopedEnv windir("windir", "C:\\Windows");
    // In the cases %QLMTEST_APPS% expands to C:\Apps, so %QLMTEST_APPS%\Live is found on the fake
    // disk and %QLMTEST_APPS%\Gone is not.
    ScopedEnv apps("QLMTEST_APPS", "C:\\Apps");
    // A Windows program running a DLL from the user's folder: its presence on disk says nothing
    // about the product, so these rows are decided by the folder or the icon.
    const char* rundll = "C:\\Windows\\System32\\rundll32.exe \"C:\\Users\\me\\AppData\\Local\\Tool\\u.dll\",Uninstall";
    // Among the rows: a whitespace-only command is not an orphan while an empty quoted program is;
    // a recorded folder that names an existing file counts as gone; an MSI entry is not an orphan
    // even with everything gone.
    const Case cases[] = {
        {"folder there, uninstaller gone", "C:\\Apps\\Gone\\unins.exe", "C:\\Apps\\Live", "", false, false},
        {"folder gone, uninstaller there", "\"C:\\Apps\\Live\\unins000.exe\" /S", "C:\\Apps\\Gone", "", false, false},
        {"no folder recorded, uninstaller there", "C:\\Apps\\Other\\uninst.exe", "", "", false, false},
        {"uninstaller that is a folder counts as there", "C:\\Apps\\DirOnly\\uninstall", "", "", false, false},
        {"nothing left, no folder recorded", "\"C:\\Apps\\Gone\\unins000.exe\"", "", "", false, true},
        {"nothing left, folder recorded", "C:\\Apps\\Gone\\unins000.exe", "C:\\Apps\\Gone", "", false, true},
        {"folder recorded as a file", "C:\\Apps\\Gone\\unins000.exe", "C:\\Apps\\Live\\unins000.exe", "", false, true},
        {"variables expanded in both", "%QLMTEST_APPS%\\Live\\unins000.exe", "%QLMTEST_APPS%\\Gone", "", false, false},
        {"variables expanded in the folder", "C:\\Apps\\Gone\\x.exe", " %QLMTEST_APPS%\\Live ", "", false, false},
        {"Windows Installer, everything gone", "MsiExec.exe /X{1234}", "C:\\Apps\\Gone", "", true, false},
        {"no uninstall command", "   ", "", "", false, false},
        {"empty quoted program", "\"\" /S", "", "", false, true},
        {"rundll32, no folder", rundll, "", "", false, true},
        {"rundll32, folder gone", rundll, "C:\\Apps\\Gone", "", false, true},
        {"rundll32, folder there", rundll, "C:\\Apps\\Live", "", false, false},
        {"rundll32 outside the Windows folder", "D:\\Portable\\rundll32.exe x.dll,Go", "", "", false, true},
        {"program of the Windows folder", "C:\\Windows\\Installer\\setup.exe", "", "", false, true},
        {"folder merely beginning like the Windows folder", "C:\\Windows.Tools\\uninst.exe", "", "", false, true},
        // A quoted folder is the folder: the program is there.
        {"quoted folder there", "C:\\Apps\\Gone\\unins.exe", "\"C:\\Apps\\Live\"", "", false, false},
        {"quoted folder with spaces around", "C:\\Apps\\Gone\\unins.exe", "  \"C:\\Apps\\Live\\\" ", "", false, false},
        {"quoted folder gone", "C:\\Apps\\Gone\\unins.exe", "\"C:\\Apps\\Gone\"", "", false, true},
        // A Windows program as uninstaller proves nothing; the program's own icon file does.
        {"rundll32, icon of the program", rundll, "", "C:\\Users\\me\\AppData\\Local\\Tool\\tool.exe,0", false, false},
        {"rundll32, quoted icon", rundll, "", "\"C:\\Users\\me\\AppData\\Local\\Tool\\tool.exe\"", false, false},
        {"rundll32, icon gone", rundll, "", "C:\\Users\\me\\AppData\\Local\\Tool\\gone.exe,0", false, true},
        {"rundll32, icon in the Windows folder", rundll, "", "C:\\Windows\\System32\\shell32.dll,3", false, true},
        {"rundll32, icon is a folder", rundll, "", "C:\\Apps\\Live", false, true},
        {"rundll32, relative icon", rundll, "", "tool.exe", false, true},
        {"rundll32, icon beside the Windows folder", rundll, "", "C:\\Windows.Tools\\tool.exe", false, false},
        {"Windows folder uninstaller, icon there", "C:\\Windows.Tools\\uninst.exe", "",
         "C:\\Windows.Tools\\tool.exe", false, false},
        // The icon only speaks when no folder is recorded; a recorded folder that is gone
        // decides.
        {"rundll32, folder gone, icon there", rundll, "C:\\Apps\\Gone",
         "C:\\Users\\me\\AppData\\Local\\Tool\\tool.exe", false, true},
        // An uninstaller of its own that is gone is not saved by the icon.
        {"own uninstaller gone, icon there", "C:\\Apps\\Gone\\unins.exe", "",
         "C:\\Users\\me\\AppData\\Local\\Tool\\tool.exe", false, true},
    };
    for (const Case& c : cases) {
        FakeDisk d = disk();
        Entry e;
        e.Name = c.what;
        e.UninstallString = c.uninstall;
        e.InstallLocation = c.location;
        e.DisplayIcon = c.icon;
        e.IsMsiexec = c.msi;
        // The row's label is streamed into the failure message so a failing row can be told apart
        // from the others.
        EXPECT_EQ(isOrphan(e, d.probe()), c.orphan) << c.what;
        // Each row may probe at most two paths, for example the folder and then the uninstaller,
        // or the uninstaller and then the icon.
        EXPECT_LE(d.asked.size(), 2u) << c.what;
    }
}

// The icon path has its variables expanded and its ",0" index removed before the probe, and the
// bare rundll32.exe command is not probed at all: the only path asked is the expanded icon, in its
// original letter case.
TEST(IsOrphan, IconPathExpanded) {
    ScopedEnv windir("windir", "C:\\Windows");
    ScopedEnv local("QLMTEST_LOCAL", "C:\\Users\\me\\AppData\\Local");
    FakeDisk d = disk();
    Entry e;
    e.UninstallString = "rundll32.exe \"%QLMTEST_LOCAL%\\Tool\\u.dll\",Uninstall";
    e.DisplayIcon = "%QLMTEST_LOCAL%\\Tool\\tool.exe,0";
    EXPECT_FALSE(isOrphan(e, d.probe()));
    EXPECT_EQ(d.asked, std::vector<std::string>{"C:\\Users\\me\\AppData\\Local\\Tool\\tool.exe"});
}

// Quotes around InstallLocation are removed before probing, and the folder is the first path
// asked.
TEST(IsOrphan, FolderAskedWithoutItsQuotes) {
    FakeDisk d = disk();
    Entry e;
    e.UninstallString = "C:\\Apps\\Gone\\unins.exe";
    e.InstallLocation = "\"C:\\Apps\\Live\"";
    EXPECT_FALSE(isOrphan(e, d.probe()));
    ASSERT_FALSE(d.asked.empty());
    EXPECT_EQ(d.asked.front(), "C:\\Apps\\Live");
}

// An MSI entry and an entry with no uninstall command are decided without any probe, even though
// the second one's folder is gone.
TEST(IsOrphan, WindowsInstallerAndEmptyCommandAskNothing) {
    FakeDisk d = disk();
    Entry msi;
    msi.UninstallString = "MsiExec.exe /X{1}";
    msi.IsMsiexec = true;
    Entry none;
    none.InstallLocation = "C:\\Apps\\Gone";
    EXPECT_FALSE(isOrphan(msi, d.probe()));
    EXPECT_FALSE(isOrphan(none, d.probe()));
    EXPECT_TRUE(d.asked.empty());
}

namespace {
// Entries named by a fixed prefix followed by 1 to n, in that order.
EntryList named(int n) {
    EntryList list;
    for (int i = 1; i <= n; ++i) list.push_back(makeEntry("程序" + std::to_string(i)));
    return list;
}
// The closing text starts with a newline, so it follows the list's last line with one blank line
// between.
const std::string kHead = "\n删除这些注册表记录吗？\n（只删记录，不碰任何文件；可能需要管理员权限）";
}  // namespace

// At most eight names are listed, then a line with the number left over: 9 entries leave 1, 30
// entries leave 22, and no name after the eighth appears.
TEST(OrphanQuestion, ListsAtMostEightNames) {
    EXPECT_EQ(orphanQuestion(named(1)),
              "发现 1 个无效项目：安装目录和卸载程序都已不存在。\n\n• 程序1\n" + kHead);
    std::string eight = "发现 8 个无效项目：安装目录和卸载程序都已不存在。\n\n";
    for (int i = 1; i <= 8; ++i) eight += "• 程序" + std::to_string(i) + "\n";
    EXPECT_EQ(orphanQuestion(named(8)), eight + kHead);
    std::string nine = "发现 9 个无效项目：安装目录和卸载程序都已不存在。\n\n";
    for (int i = 1; i <= 8; ++i) nine += "• 程序" + std::to_string(i) + "\n";
    EXPECT_EQ(orphanQuestion(named(9)), nine + "…还有 1 项\n" + kHead);
    // For 30 entries the check is by substring: the eighth name, the remainder line with 30 − 8 =
    // 22, then the blank line before the closing text.
    const std::string many = orphanQuestion(named(30));
    EXPECT_NE(many.find("• 程序8\n…还有 22 项\n\n删除"), std::string::npos) << many;
    EXPECT_EQ(many.find("程序9"), std::string::npos);
}

// The failure part appears only when failures are above zero, even with nothing cleaned, and in
// these cases the cancelled suffix comes after it.
TEST(OrphanNote, CountsFailuresAndCancel) {
    EXPECT_EQ(orphanNote(3, 0, false), "已清理 3 条无效记录");
    EXPECT_EQ(orphanNote(0, 2, false), "已清理 0 条无效记录，2 条失败（可能需要管理员权限）");
    EXPECT_EQ(orphanNote(1, 0, true), "已清理 1 条无效记录（已取消）");
    EXPECT_EQ(orphanNote(1, 1, true), "已清理 1 条无效记录，1 条失败（可能需要管理员权限）（已取消）");
}
