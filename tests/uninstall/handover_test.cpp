// Which processes an uninstall waits for: descendants told apart from reused ids, and the
// folders whose programs count as the uninstaller's own work.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "support/scoped_env.h"
#include "uninstall/handover.h"
#include "uninstall/launch_note.h"

namespace {

// Builds a ProcessInfo for the tables below. An exited value of 0 means the process is still
// running, and a created value of 0 is the case the tests treat as an unknown creation time.
ProcessInfo proc(std::uint32_t pid, std::uint32_t parent, std::uint64_t created, std::uint64_t exited = 0,
                 std::string program = "") {
    ProcessInfo p;
    p.pid = pid;
    p.parentPid = parent;
    p.created = created;
    p.exited = exited;
    p.program = std::move(program);
    return p;
}

// What opening each process would tell: the rows a snapshot lists carry ids only.
struct FakeSystem {
    // Keyed by pid, so the rows come out in ascending pid order, and adding a pid that is already
    // present replaces it.
    std::map<std::uint32_t, ProcessInfo> live;
    // Records every pid handed to the inspector, in call order, so tests can check which processes
    // were opened and how many times.
    std::vector<std::uint32_t> inspected;

    void add(const ProcessInfo& p) { live[p.pid] = p; }
    // Each row carries only pid and parent; created is 0 and the program is empty. findDescendants
    // therefore learns times and paths only through the inspector.
    std::vector<ProcessInfo> rows() const {
        std::vector<ProcessInfo> out;
        for (const auto& [pid, p] : live) out.push_back(proc(pid, p.parentPid, 0));
        return out;
    }
    // The lambda captures this, so the FakeSystem must outlive every call through the returned
    // function. It answers false for an unknown pid, and otherwise copies created, exited and
    // program into the row.
    std::function<bool(ProcessInfo&)> inspector() {
        return [this](ProcessInfo& row) {
            inspected.push_back(row.pid);
            auto it = live.find(row.pid);
            // A created value of 0 also marks a process that refuses to be opened, as 202 does
            // below.
            if (it == live.end() || it->second.created == 0) return false;  // cannot be opened
            row.created = it->second.created;
            row.exited = it->second.exited;
            row.program = it->second.program;
            return true;
        };
    }
};

std::vector<std::uint32_t> pids(const std::vector<ProcessInfo>& ps) {
    std::vector<std::uint32_t> out;
    for (const ProcessInfo& p : ps) out.push_back(p.pid);
    return out;
}

}  // namespace

// In each case a child counts only when its parent id matches and its creation falls in the
// parent's lifetime. For the ended parent (1000 to 5000), children at 4000 and 5000 count but 5001
// does not; a creation time of 0 on either side always fails.
TEST(StartedBy, CreationTimesDecideAboutReusedIds) {
    const ProcessInfo running = proc(10, 1, 1000);
    const ProcessInfo ended = proc(10, 1, 1000, 5000);
    const struct {
        const char* what;
        ProcessInfo child;
        const ProcessInfo& parent;
        bool want;
    } cases[] = {
        {"after a running parent", proc(20, 10, 1001), running, true},
        {"long after a running parent", proc(20, 10, 900000), running, true},
        {"same tick as the parent", proc(20, 10, 1000), running, true},
        {"before the parent: an older holder of the id", proc(20, 10, 999), running, false},
        {"other parent id", proc(20, 11, 2000), running, false},
        {"while the parent ran", proc(20, 10, 4000), ended, true},
        {"at the parent's exit", proc(20, 10, 5000), ended, true},
        {"after the parent ended: a newer holder of the id", proc(20, 10, 5001), ended, false},
        {"child creation unknown", proc(20, 10, 0), running, false},
        {"parent creation unknown", proc(20, 10, 1001), proc(10, 1, 0), false},
    };
    // The text after << names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(startedBy(c.child, c.parent), c.want) << c.what;
}

// The root ran from 1000 to 1500. 200 was made before it and 201 after it ended, so neither
// counts. 202 cannot be opened, so 203 below it is never reached. 400's parent 7 is outside the
// tree, so it is never opened.
TEST(FindDescendants, FollowsTheTreeInAnyOrderAndSkipsStrangers) {
    FakeSystem sys;
    const ProcessInfo root = proc(100, 4, 1000, 1500, "C:\\Apps\\Tool\\uninst.exe");
    // The snapshot lists by id: the grandchild (101) comes before its parent (300), the
    // great-grandchild (102) before both.
    sys.add(proc(300, 100, 1400, 0, "C:\\Temp\\~nsu.tmp\\Un_A.exe"));
    sys.add(proc(101, 300, 1600, 0, "C:\\Temp\\~nsu.tmp\\helper.exe"));
    sys.add(proc(102, 101, 1700, 0, "C:\\Browser\\browser.exe"));
    sys.add(proc(200, 100, 900, 0, "C:\\Old\\stale.exe"));   // child of an older process 100
    sys.add(proc(201, 100, 1600, 0, "C:\\New\\later.exe"));  // started after the root ended
    sys.add(proc(202, 100, 1450, 0, ""));                    // cannot be opened
    // Added with a real time first, then zeroed so the inspector refuses it.
    sys.live[202].created = 0;
    sys.add(proc(203, 202, 1500, 0, "C:\\Temp\\x.exe"));     // below one that could not be opened
    sys.add(proc(400, 7, 1200, 0, "C:\\Temp\\unrelated.exe"));
    const std::vector<ProcessInfo> found = findDescendants(sys.rows(), {root}, sys.inspector());
    // The expected order is parent before child (300, 101, 102), not the snapshot's pid order, in
    // which 101 comes first.
    EXPECT_EQ(pids(found), (std::vector<std::uint32_t>{300, 101, 102}));
    ASSERT_EQ(found.size(), 3u);
    // These values can only have come from the inspector, since the rows carry an empty program
    // and a creation time of 0.
    EXPECT_EQ(found[0].program, "C:\\Temp\\~nsu.tmp\\Un_A.exe");
    EXPECT_EQ(found[0].created, 1400u);
    // Only processes whose parent id is in the tree were opened, each once.
    for (std::uint32_t pid : sys.inspected) EXPECT_NE(pid, 400u);
    // After sorting, any pid opened twice would sit next to its duplicate, and adjacent_find would
    // find it.
    std::vector<std::uint32_t> sorted = sys.inspected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

// 300 is passed in as already tracked, so it is neither reported nor opened, yet its child 301
// (created 1500, after 1400) is still found. The root's own row has parent 4, so it is not found
// either.
TEST(FindDescendants, TrackedProcessesAreNotFoundAgain) {
    FakeSystem sys;
    const ProcessInfo root = proc(100, 4, 1000);
    const ProcessInfo copy = proc(300, 100, 1400, 0, "C:\\Temp\\a.exe");
    sys.add(copy);
    sys.add(proc(301, 300, 1500, 0, "C:\\Temp\\b.exe"));
    sys.add(proc(100, 4, 1000));  // the root itself is listed too
    const std::vector<ProcessInfo> found = findDescendants(sys.rows(), {root, copy}, sys.inspector());
    EXPECT_EQ(pids(found), (std::vector<std::uint32_t>{301}));
    EXPECT_EQ(std::count(sys.inspected.begin(), sys.inspected.end(), 300u), 0);
    // An empty snapshot, or an empty list of tracked processes, yields nothing.
    EXPECT_TRUE(findDescendants({}, {root}, sys.inspector()).empty());
    EXPECT_TRUE(findDescendants(sys.rows(), {}, sys.inspector()).empty());
}

// Rows whose parent id equals their own pid must not keep the search going, and neither of them
// descends from 100.
TEST(FindDescendants, ARowNamingItselfAsParentEnds) {
    FakeSystem sys;
    sys.add(proc(0, 0, 1));  // the idle process lists itself as its own parent
    sys.add(proc(5, 5, 2000, 0, "C:\\x.exe"));
    const std::vector<ProcessInfo> found = findDescendants(sys.rows(), {proc(100, 4, 1000)}, sys.inspector());
    EXPECT_TRUE(found.empty());
}

// The fixed seed makes all 300 trees repeat from run to run. The root is either running or ended
// at 3000, and about a third of the children have ended.
TEST(FindDescendants, RandomTreesFindExactlyTheTimelyDescendants) {
    std::mt19937 rng(4242);
    for (int iter = 0; iter < 300; ++iter) {
        FakeSystem sys;
        const ProcessInfo root = proc(1, 0, 1000, rng() % 2 ? 0 : 3000);
        std::map<std::uint32_t, bool> expected;  // pid -> descends in time from the root
        expected[1] = true;
        const int n = 2 + static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) {
            const std::uint32_t pid = 2 + static_cast<std::uint32_t>(i);
            // The result ranges over 1..pid, so a row can name itself as parent. expected[parent]
            // is then read before it is set, operator[] inserts false, and that process never
            // counts.
            const std::uint32_t parent = 1 + static_cast<std::uint32_t>(rng() % pid);
            const std::uint64_t created = 500 + rng() % 4000;
            const std::uint64_t exited = rng() % 3 ? 0 : created + rng() % 2000;
            const ProcessInfo p = proc(pid, parent, created, exited, "C:\\p.exe");
            sys.add(p);
            // The root is not in sys.live, so pid 1 has no row. Every other parent has a smaller
            // or equal pid, so it was added and judged earlier.
            const ProcessInfo& par = parent == 1 ? root : sys.live[parent];
            expected[pid] = expected[parent] && startedBy(p, par);
        }
        std::vector<std::uint32_t> want;
        for (const auto& [pid, ok] : expected)
            if (ok && pid != 1) want.push_back(pid);
        std::vector<std::uint32_t> got = pids(findDescendants(sys.rows(), {root}, sys.inspector()));
        // Sorted because only membership is compared here.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << "iteration " << iter;
    }
}

// windir is pinned, so the Windows folder is C:\Windows whatever the machine says. Kept folders
// come back lower-cased, with backslashes and without a trailing separator, and with . and ..
// resolved. Roots, the listed protected folders, anything beneath the Windows folder and paths
// without a drive or share come back empty; folders below Users or Program Files stay.
TEST(WaitFolder, ProtectedRootsAndRelativeFoldersNeverCount) {
    ScopedEnv windir("windir", "C:\\Windows");
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"C:\\Program Files\\Vendor\\App\\", "c:\\program files\\vendor\\app"},
        {"c:/users/Bob/AppData/Local/Temp/", "c:\\users\\bob\\appdata\\local\\temp"},
        {"C:\\Apps\\.\\Tool\\bin\\..", "c:\\apps\\tool"},
        {"D:\\游戏\\星河", "d:\\游戏\\星河"},
        {"\\\\server\\share\\apps", "\\\\server\\share\\apps"},
        {"C:\\", ""},
        {"C:", ""},
        {"D:\\..", ""},
        {"\\\\server\\share", ""},
        {"\\\\server\\share\\", ""},
        {"C:\\Windows", ""},
        {"C:\\WINDOWS\\System32", ""},
        {"C:\\Program Files\\", ""},
        {"C:\\Program Files (x86)", ""},
        {"C:\\Users", ""},
        {"Apps\\Tool", ""},
        {"\\Apps\\Tool", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(waitFolder(c.in), c.want) << c.in;
}

// One surrounding pair of quotes is removed after trimming outer spaces, and the text inside is
// trimmed again. Variables expand inside quotes, and a trailing backslash is kept.
TEST(InstallFolderFrom, ExpandsTrimsAndUnquotes) {
    ScopedEnv apps("QLM_TEST_APPS", "C:\\Test Apps");
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"\"C:\\Program Files\\Vendor\\App\\\"", "C:\\Program Files\\Vendor\\App\\"},
        {"  \" C:\\Vendor \"  ", "C:\\Vendor"},
        {"%QLM_TEST_APPS%\\Tool", "C:\\Test Apps\\Tool"},
        {"\"%QLM_TEST_APPS%\\Tool\"", "C:\\Test Apps\\Tool"},
        {"\"C:\\Vendor", "\"C:\\Vendor"},  // one quote is not a pair
        {"\"\"", ""},
        {"\"", "\""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(installFolderFrom(c.in), c.want) << c.in;
}

// The result holds temp, then the uninstaller's folder, then the install folder, each in
// waitFolder form. Empty results and repeats are dropped, as when C:\APPS\Tool matches the
// uninstaller's folder after lower-casing. A bare msiexec.exe gives no folder, and RunDll32 in
// D:\Tools is dropped though it lies outside the Windows folder.
TEST(HandOverFolders, TempUninstallerAndInstallFolders) {
    ScopedEnv windir("windir", "C:\\Windows");
    const std::string temp = "C:\\Users\\Bob\\AppData\\Local\\Temp\\";
    const struct {
        const char* what;
        const char* uninstaller;
        const char* location;
        std::vector<std::string> want;
    } cases[] = {
        {"all three", "C:\\Program Files\\Vendor\\Uninstall\\uninst.exe", "\"C:\\Program Files\\Vendor\\\"",
         {"c:\\users\\bob\\appdata\\local\\temp", "c:\\program files\\vendor\\uninstall", "c:\\program files\\vendor"}},
        {"uninstaller in the install folder", "C:\\Apps\\Tool\\unins000.exe", "C:\\APPS\\Tool",
         {"c:\\users\\bob\\appdata\\local\\temp", "c:\\apps\\tool"}},
        {"msiexec by name", "msiexec.exe", "C:\\Apps\\Tool", {"c:\\users\\bob\\appdata\\local\\temp", "c:\\apps\\tool"}},
        {"msiexec by path", "C:\\Windows\\System32\\msiexec.exe", "",
         {"c:\\users\\bob\\appdata\\local\\temp"}},
        {"a system tool elsewhere", "D:\\Tools\\RunDll32.EXE", "", {"c:\\users\\bob\\appdata\\local\\temp"}},
        {"uninstaller in a drive root", "D:\\uninst.exe", "D:\\", {"c:\\users\\bob\\appdata\\local\\temp"}},
        {"install folder is a protected folder", "C:\\Apps\\Tool\\u.exe", "C:\\Program Files",
         {"c:\\users\\bob\\appdata\\local\\temp", "c:\\apps\\tool"}},
        {"relative install folder", "C:\\Apps\\Tool\\u.exe", "Tool",
         {"c:\\users\\bob\\appdata\\local\\temp", "c:\\apps\\tool"}},
    };
    for (const auto& c : cases) EXPECT_EQ(handOverFolders(temp, c.uninstaller, c.location), c.want) << c.what;

    EXPECT_TRUE(handOverFolders("", "uninst.exe", "").empty());
    // Every input here reduces to the drive root C:\, which never counts.
    EXPECT_TRUE(handOverFolders("C:\\", "C:\\uninst.exe", "\"C:\\\"").empty());
    // The temp folder under the Windows folder (a service's) does not count either.
    EXPECT_TRUE(handOverFolders("C:\\Windows\\Temp", "", "").empty());
}

// The program is normalised like a folder, then must lie strictly below one folder at a separator
// boundary. C:\Apps\Tool\..\other.exe resolves to c:\apps\other.exe and so falls outside
// c:\apps\tool.
TEST(LiesInFolders, BelowAFolderOnly) {
    const std::vector<std::string> folders = {"c:\\users\\bob\\appdata\\local\\temp", "c:\\apps\\tool"};
    const struct {
        const char* program;
        bool want;
    } cases[] = {
        {"C:\\Users\\Bob\\AppData\\Local\\Temp\\qlm-uninst-1.exe", true},
        {"C:\\Users\\Bob\\AppData\\Local\\Temp\\~nsu.tmp\\Un_A.exe", true},
        {"c:/apps/TOOL/bin/../unins000.exe", true},
        {"C:\\Apps\\Tool\\sub\\deeper\\x.exe", true},
        {"C:\\Apps\\ToolBox\\x.exe", false},  // a sibling whose name starts the same
        {"C:\\Apps\\Tool", false},           // the folder itself is not a program in it
        {"C:\\Apps\\Tool\\", false},
        {"C:\\Apps\\Tool\\..\\other.exe", false},
        {"C:\\Program Files\\Browser\\browser.exe", false},
        {"C:\\Users\\Bob\\AppData\\Local\\TempX\\a.exe", false},
        {"Tool\\x.exe", false},
        {"x.exe", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(liesInFolders(c.program, folders), c.want) << c.program;
    EXPECT_FALSE(liesInFolders("C:\\Apps\\Tool\\x.exe", {}));
    // An empty folder string matches nothing, rather than matching every path.
    EXPECT_FALSE(liesInFolders("C:\\Apps\\Tool\\x.exe", {""}));
}

// Trailing whitespace, line ends and periods, including spaced ". ." runs and the full-width 。,
// are stripped from the end only. If nothing is left, the note falls back to the decimal code, as
// with " .\r\n" and 87.
TEST(StartFailedNote, SystemWordsWithoutTheirEnding) {
    const struct {
        const char* message;
        std::uint32_t code;
        const char* want;
    } cases[] = {
        {"The system cannot find the file specified.\r\n", 2, "卸载程序没能启动：The system cannot find the file specified"},
        {"File not found.\r\n", 2, "卸载程序没能启动：File not found"},
        {"系统找不到指定的文件。\r\n", 2, "卸载程序没能启动：系统找不到指定的文件"},
        {"Access denied. . \r\n\r\n", 5, "卸载程序没能启动：Access denied"},
        {"No. 5 failed\n", 5, "卸载程序没能启动：No. 5 failed"},  // inner dots stay
        {"", 1223, "卸载程序没能启动：错误代码 1223"},
        {" .\r\n", 87, "卸载程序没能启动：错误代码 87"},
    };
    for (const auto& c : cases) EXPECT_EQ(startFailedNoteFrom(c.message, c.code), c.want) << c.message;
}

// A known path decides at once: inside the folders means Waited, even on the last look or after
// the process ended. An empty path stays Undecided only while the process runs and more than one
// look remains.
TEST(JudgeHandOver, AProcessThatCannotNameItsProgramYetIsLookedAtAgain) {
    const std::vector<std::string> folders{"c:\\users\\bob\\appdata\\local\\temp", "c:\\apps\\tool"};
    using V = HandOverVerdict;
    const struct {
        const char* what;
        const char* program;
        bool ended;
        int looksLeft;
        V want;
    } cases[] = {
        {"copy in the temp folder", "C:\\Users\\Bob\\AppData\\Local\\Temp\\qlm-1.exe", false, 50, V::Waited},
        {"helper in the install folder", "c:\\apps\\tool\\bin\\helper.exe", false, 1, V::Waited},
        {"browser elsewhere", "C:\\Program Files\\Browser\\browser.exe", false, 50, V::NotWaited},
        {"just created, no path yet", "", false, 50, V::Undecided},
        {"still no path, looks left", "", false, 2, V::Undecided},
        {"no path on the last look", "", false, 1, V::NotWaited},
        {"no path and already ended", "", true, 50, V::NotWaited},
        {"ended, path known", "c:\\apps\\tool\\x.exe", true, 50, V::Waited},
    };
    for (const auto& c : cases) EXPECT_EQ(judgeHandOver(c.program, c.ended, c.looksLeft, folders), c.want) << c.what;
}
