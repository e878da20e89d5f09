// The administrator's sweep in the real main window: real registrations, the test
// uninstaller playing each program's uninstaller, the marks put into the real mark set,
// the sweep button pressed and its question answered the way a user would.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/program_list.h"
#include "base/text.h"
#include "marks/admin_mode.h"
#include "marks/mark_set.h"
#include "marks/sweep.h"
#include "support/boxes.h"
#include "support/files.h"
#include "support/flow.h"
#include "support/gui.h"
#include "support/registry_fixture.h"
#include "uninstall/single_uninstall.h"

using namespace regfix;
using namespace flow;

namespace {

const std::string kUninstaller = QLM_TEST_UNINSTALLER;
const std::string kRoot = "C:\\QlmSweep";
const std::string kVendor = "QlmSweep Vendor";
const std::string kOtherVendor = "QlmSweep Other Vendor";
const std::wstring kTitle = L"Quillmore";

// Every text the status line was given, in order.
std::vector<std::string> statusSeen;
WNDPROC statusProc = nullptr;
LRESULT CALLBACK statusSpy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETTEXT && lParam) statusSeen.push_back(fromWide(reinterpret_cast<const wchar_t*>(lParam)));
    return CallWindowProcW(statusProc, hwnd, msg, wParam, lParam);
}
std::vector<std::string> statusStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& s : statusSeen)
        if (s.starts_with(prefix)) out.push_back(s);
    return out;
}
// The same, with repeats of a text in a row counted once.
std::vector<std::string> distinctStatus(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& s : statusStartingWith(prefix))
        if (out.empty() || out.back() != s) out.push_back(s);
    return out;
}

// How many jobs ended: every msgJobFinished the main window received.
std::atomic<int> jobsFinished{0};
WNDPROC mainProc = nullptr;
LRESULT CALLBACK mainSpy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == msgJobFinished) ++jobsFinished;
    return CallWindowProcW(mainProc, hwnd, msg, wParam, lParam);
}

// The user in front of the screen while it lives: the sweep's question is answered with
// `answer`, any other box (the shell's own for a missing uninstaller) with OK. Review and
// progress windows, which a sweep must never show, are noted and closed.
class User {
public:
    explicit User(int answer = IDYES)
        : boxes_([answer](const Box& b) {
                     const bool question = b.title == "Quillmore" && b.text.starts_with("即将依次卸载");
                     return question ? answer : IDOK;
                 },
                 true) {}
    std::vector<Box> boxes() { return boxes_.seen(); }
    std::vector<std::string> questions() { return boxes_.textsTitled("Quillmore"); }
    bool sawDialog() const { return boxes_.sawJobDialog(); }
    void stop() { boxes_.stop(); }

private:
    BoxAnswerer boxes_;
};

class Sweep : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testMainWindow(), nullptr);
        removeTree(kRoot);
        ASSERT_TRUE(CreateDirectoryW(u16(kRoot), nullptr));
        busy = false;
        adminMode = true;
        replaceMarkSet({});
        statusNote.clear();
        statusSeen.clear();
        jobsFinished = 0;
        statusProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwndStatus, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&statusSpy)));
        mainProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwndMain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&mainSpy)));
    }
    void TearDown() override {
        SetWindowLongPtrW(hwndMain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(mainProc));
        SetWindowLongPtrW(hwndStatus, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(statusProc));
        setFilter("");
        adminMode = false;
        busy = false;
        replaceMarkSet({});
        programs_.clear();
        removeTree(kRoot);
        deleteKeyTree(kHiveCurrentUser, "Software\\" + kVendor, kView64);
        deleteKeyTree(kHiveCurrentUser, "Software\\" + kOtherVendor, kView64);
    }

    // An installed program (see installProgram), owned by the test.
    Program& install(const std::string& name, const std::vector<std::string>& files, const char* args,
                     bool withLocation = true, const std::string& publisher = kVendor) {
        programs_.push_back(installProgram(kRoot, "QlmSweep_", kUninstaller, name, files, args, withLocation, publisher));
        return *programs_.back();
    }

    static void setFilter(const std::string& text) {
        placeholderShown = false;
        setText(hwndFilter, text);  // EN_CHANGE refilters
        pump();
    }

    static void clickSweep() {
        SendMessageW(hwndMain, WM_COMMAND, MAKEWPARAM(idSweep, BN_CLICKED), reinterpret_cast<LPARAM>(hwndSweep));
    }

    // Presses the sweep button with a user answering, then pumps until the job and its
    // rescan have ended.
    void sweep(User& user) {
        clickSweep();
        EXPECT_TRUE(busy);
        EXPECT_FALSE(IsWindowEnabled(hwndUninstall));
        EXPECT_TRUE(pumpUntil([] { return !busy && !scanning; }, 120000));
        user.stop();
        EXPECT_FALSE(user.sawDialog()) << "a review or progress window showed";
    }

    static std::vector<std::string> inListOrder(std::vector<std::string> names) {
        const EntryList all = allEntries;
        auto pos = [&](const std::string& n) {
            for (std::size_t i = 0; i < all.size(); ++i)
                if (all[i]->Name == n) return i;
            return all.size();
        };
        std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return pos(a) < pos(b); });
        return names;
    }

    static bool listed(const std::string& name) {
        return std::any_of(allEntries.begin(), allEntries.end(), [&](const EntryPtr& e) { return e->Name == name; });
    }

    std::string status() const { return getText(hwndStatus); }

    std::vector<std::unique_ptr<Program>> programs_;
};

TEST_F(Sweep, OnlyMarkedProgramsAndTheirLeftoversGo) {
    Program& junk = install("Sweep Junk", {"a.txt", "data\\c.txt"}, "");
    TempKey junkSettings(kHiveCurrentUser, kView64, "Software\\" + kVendor + "\\Sweep Junk", {sz("Theme", "dark")});
    TempKey unrelated(kHiveCurrentUser, kView64, "Software\\" + kVendor + "\\Unrelated", {sz("x", "y")});
    ASSERT_TRUE(junkSettings.ok());
    // A file beside the install folder is not the program's.
    writeFile(kRoot + "\\beside.txt");
    Program& tool = install("Sweep Tool", {}, "--delay=200", false);
    // Unmarked: a similar name from another publisher, with its own settings.
    Program& plus = install("Sweep Junk Plus", {"keep.txt"}, "", true, kOtherVendor);
    TempKey plusSettings(kHiveCurrentUser, kView64, "Software\\" + kOtherVendor + "\\Sweep Junk Plus", {sz("a", "b")});
    rescan();
    // Local marks only: the sweep finds them all the same.
    setMarkedEntry(junk.name, kVendor, true);
    setMarkedEntry(tool.name, kVendor, true);
    const std::vector<std::string> ordered = inListOrder({junk.name, tool.name});
    const std::set<std::string> backupsBefore = backupFiles();

    User user;
    sweep(user);

    EXPECT_EQ(user.questions(), std::vector<std::string>{sweepConfirmText(ordered)});
    EXPECT_EQ(user.boxes().size(), 1u);
    // The marked programs: uninstalled, their files, emptied folders and settings key gone.
    EXPECT_FALSE(userKeyExists(uninstallKeyPath(junk.key)));
    EXPECT_FALSE(userKeyExists(uninstallKeyPath(tool.key)));
    EXPECT_FALSE(dirExists(junk.folder));
    EXPECT_FALSE(userKeyExists("Software\\" + kVendor + "\\Sweep Junk"));
    EXPECT_TRUE(backupMentions("[HKEY_CURRENT_USER\\Software\\" + kVendor + "\\Sweep Junk]", backupsBefore));
    EXPECT_FALSE(listed(junk.name));
    EXPECT_FALSE(listed(tool.name));
    // What is not theirs stayed.
    EXPECT_TRUE(userKeyExists("Software\\" + kVendor + "\\Unrelated"));
    EXPECT_TRUE(fileExists(kRoot + "\\beside.txt"));
    // The tool's folder was never recorded: its uninstaller stays where it was.
    EXPECT_TRUE(fileExists(tool.folder + "\\unins000.exe"));
    // The unmarked program with a similar name was not touched at all.
    EXPECT_TRUE(userKeyExists(uninstallKeyPath(plus.key)));
    EXPECT_EQ(filesBelow(plus.folder), (std::vector<std::string>{"app.exe", "keep.txt", "unins000.exe"}));
    EXPECT_TRUE(userKeyExists("Software\\" + kOtherVendor + "\\Sweep Junk Plus"));
    EXPECT_TRUE(listed(plus.name));

    // One after another, in list order. (A worker's status requests can merge: the window
    // shows the newest one when it gets to them, so only the long steps are sure to show.)
    EXPECT_EQ(distinctStatus("正在卸载 "),
              (std::vector<std::string>{"正在卸载 1/2：" + ordered[0], "正在卸载 2/2：" + ordered[1]}));
    // a.txt, c.txt, the uninstaller, the settings key, and the two folders they emptied.
    const std::string summary = "全部处理完毕：已清理 6 项残留";
    EXPECT_EQ(distinctStatus("全部处理完毕"), std::vector<std::string>{summary + "，正在刷新列表…"});
    // After the rescan the summary stays as the note behind the counts.
    EXPECT_TRUE(status().starts_with("共 ")) << status();
    EXPECT_TRUE(status().ends_with("  ·  " + summary)) << status();
    EXPECT_TRUE(statusNote.empty());
    EXPECT_EQ(jobsFinished, 1);
    EXPECT_TRUE(IsWindowEnabled(hwndSweep));
}

TEST_F(Sweep, SixteenTargetsHiddenByTheFilterAreAllSwept) {
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i) {
        names.push_back("Sweep Many " + std::to_string(10 + i));
        install(names.back(), {}, "", false);
    }
    Program& shown = install("Sweep Shown", {}, "", false);
    rescan();
    // Server marks this time.
    std::vector<cloudMark> marks;
    for (const std::string& n : names) marks.push_back({"", n, kVendor, 0});
    replaceMarkSet(marks);
    // The list shows only an unmarked program.
    setFilter("Sweep Shown");
    ASSERT_EQ(viewEntries.size(), 1u);
    const std::vector<std::string> ordered = inListOrder(names);

    User user;
    sweep(user);

    const std::vector<std::string> questions = user.questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], sweepConfirmText(ordered));
    EXPECT_NE(questions[0].find("\n15. " + ordered[14] + "\n…等共 16 个\n\n"), std::string::npos) << questions[0];
    EXPECT_EQ(questions[0].find(ordered[15]), std::string::npos);
    // All sixteen, the one beyond the listed fifteen too.
    for (std::size_t i = 0; i < programs_.size() - 1; ++i) {
        EXPECT_FALSE(userKeyExists(uninstallKeyPath(programs_[i]->key))) << programs_[i]->name;
        EXPECT_FALSE(fileExists(programs_[i]->folder + "\\app.exe")) << programs_[i]->name;
    }
    EXPECT_NE(std::find(statusSeen.begin(), statusSeen.end(), "正在卸载 16/16：" + ordered[15]), statusSeen.end());
    EXPECT_TRUE(userKeyExists(uninstallKeyPath(shown.key)));
    EXPECT_TRUE(fileExists(shown.folder + "\\app.exe"));
    EXPECT_TRUE(status().ends_with("  ·  全部处理完毕：已清理 0 项残留")) << status();
}

TEST_F(Sweep, FifteenTargetsAndNoStartsNothing) {
    std::vector<std::string> names;
    for (int i = 0; i < 15; ++i) {
        names.push_back("Sweep Few " + std::to_string(10 + i));
        install(names.back(), {"data.txt"}, "");
        setMarkedEntry(names.back(), kVendor, true);
    }
    rescan();
    const std::vector<std::string> ordered = inListOrder(names);
    const std::string before = status();
    statusSeen.clear();

    User user(IDNO);
    clickSweep();
    ASSERT_TRUE(pumpUntil([&] { return !user.questions().empty(); }));
    pumpUntil([] { return false; }, 1500);  // anything it wrongly started would show by now
    user.stop();

    EXPECT_EQ(user.questions(), std::vector<std::string>{sweepConfirmText(ordered)});
    EXPECT_EQ(user.questions()[0].find("…等共"), std::string::npos);
    EXPECT_NE(user.questions()[0].find("\n15. " + ordered[14] + "\n\n每个软件"), std::string::npos);
    EXPECT_FALSE(busy);
    EXPECT_TRUE(IsWindowEnabled(hwndSweep));
    EXPECT_EQ(jobsFinished, 0);
    EXPECT_TRUE(statusStartingWith("正在").empty());
    EXPECT_EQ(status(), before);
    for (const auto& p : programs_) {
        EXPECT_TRUE(userKeyExists(uninstallKeyPath(p->key))) << p->name;
        EXPECT_EQ(filesBelow(p->folder), (std::vector<std::string>{"app.exe", "data.txt", "unins000.exe"})) << p->name;
    }
}

TEST_F(Sweep, UninstallersThatDoNotStartStillHaveTheirLeftoversRemoved) {
    // One names an uninstaller that is not there, one has no uninstall command at all.
    Program& gone = install("Sweep Gone", {"g.txt"}, "");
    gone.reg.remove();
    gone.reg = registerProgram(kHiveCurrentUser, kView64, gone.key,
                               {sz("DisplayName", gone.name), sz("Publisher", kVendor),
                                sz("InstallLocation", gone.folder),
                                sz("UninstallString", "\"" + kRoot + "\\missing\\unins.exe\"")});
    ASSERT_TRUE(gone.reg.ok());
    Program& bare = install("Sweep Bare", {"b.txt"}, nullptr);
    Program& fine = install("Sweep Fine", {}, "", false);
    rescan();
    for (const Program* p : {&gone, &bare, &fine}) setMarkedEntry(p->name, kVendor, true);

    User user;
    sweep(user);

    // Their files went (app.exe, the uninstaller copy, the data file, the folder), their
    // registrations stayed: nothing ran that could remove them.
    for (const Program* p : {&gone, &bare}) {
        EXPECT_FALSE(dirExists(p->folder)) << p->name;
        EXPECT_TRUE(userKeyExists(uninstallKeyPath(p->key))) << p->name;
        EXPECT_TRUE(listed(p->name)) << p->name;
    }
    EXPECT_FALSE(userKeyExists(uninstallKeyPath(fine.key)));
    const std::string summary = "全部处理完毕：已清理 8 项残留，2 个卸载可能需要管理员权限";
    EXPECT_EQ(distinctStatus("全部处理完毕"), std::vector<std::string>{summary + "，正在刷新列表…"});
    EXPECT_TRUE(status().ends_with("  ·  " + summary)) << status();
    // The shell's own box for the missing file is the only other box; the sweep shows none.
    for (const Box& b : user.boxes()) {
        if (b.title != "Quillmore") continue;
        EXPECT_TRUE(b.text.starts_with("即将依次卸载以下 3 个")) << b.text;
    }
}

TEST_F(Sweep, TellsWhenNothingIsMarkedOrNoMarkedProgramIsInstalled) {
    Program& p = install("Sweep Lonely", {}, "", false);
    rescan();
    const struct {
        std::vector<cloudMark> marks;
        const char* says;
    } cases[] = {
        {{}, "服务器上还没有标记任何软件。"},
        {{{"", "Sweep Not Here", kVendor, 0}, {"", "Sweep Lonel", kVendor, 0}}, "标记的软件在这台电脑上没有找到已安装的版本。"},
    };
    for (const auto& c : cases) {
        replaceMarkSet(c.marks);
        User user(IDYES);
        clickSweep();
        ASSERT_TRUE(pumpUntil([&] { return !user.boxes().empty(); })) << c.says;
        pump();
        user.stop();
        ASSERT_EQ(user.boxes().size(), 1u) << c.says;
        EXPECT_EQ(user.boxes()[0].title, "Quillmore");
        EXPECT_EQ(user.boxes()[0].text, c.says);
        EXPECT_FALSE(busy);
    }
    EXPECT_TRUE(userKeyExists(uninstallKeyPath(p.key)));
    EXPECT_TRUE(fileExists(p.folder + "\\app.exe"));
    EXPECT_TRUE(statusStartingWith("正在卸载").empty());
}

TEST_F(Sweep, DoesNothingOutsideAdministratorModeOrWhileAJobRuns) {
    Program& p = install("Sweep Idle", {"d.txt"}, "");
    rescan();
    setMarkedEntry(p.name, kVendor, true);
    const struct {
        bool admin, busy;
    } cases[] = {{false, false}, {true, true}, {false, true}};
    for (const auto& c : cases) {
        adminMode = c.admin;
        busy = c.busy;
        User user(IDYES);
        clickSweep();
        pumpUntil([] { return false; }, 1000);
        user.stop();
        EXPECT_TRUE(user.boxes().empty()) << c.admin << c.busy;
        EXPECT_EQ(busy, c.busy);
    }
    busy = false;
    pumpUntil([] { return false; }, 500);
    EXPECT_EQ(jobsFinished, 0);
    EXPECT_TRUE(statusStartingWith("正在卸载").empty());
    EXPECT_TRUE(userKeyExists(uninstallKeyPath(p.key)));
    EXPECT_EQ(filesBelow(p.folder), (std::vector<std::string>{"app.exe", "d.txt", "unins000.exe"}));
}

TEST_F(Sweep, NothingElseStartsWhileItRuns) {
    Program& slow = install("Sweep Slow", {}, "--delay=1500", false);
    Program& other = install("Sweep Bystander", {}, "", false);  // unmarked
    rescan();
    setMarkedEntry(slow.name, kVendor, true);

    User user;
    clickSweep();
    ASSERT_TRUE(busy);
    // While its uninstaller runs: a second sweep, a single uninstall and a force uninstall
    // of the selected bystander all do nothing, without a word.
    selectRows({rowOf(other.name)});
    clickSweep();
    uninstallSelected();
    SendMessageW(hwndMain, WM_COMMAND, MAKEWPARAM(cmdForceUninstall, 0), 0);
    pump();
    ASSERT_TRUE(pumpUntil([] { return !busy && !scanning; }, 60000));
    pumpUntil([] { return false; }, 1000);
    user.stop();

    EXPECT_EQ(user.questions().size(), 1u);
    EXPECT_EQ(user.boxes().size(), 1u);
    EXPECT_EQ(jobsFinished, 1);
    EXPECT_EQ(distinctStatus("正在卸载 "), std::vector<std::string>{"正在卸载 1/1：" + slow.name});
    EXPECT_FALSE(userKeyExists(uninstallKeyPath(slow.key)));
    EXPECT_TRUE(userKeyExists(uninstallKeyPath(other.key)));
    EXPECT_TRUE(fileExists(other.folder + "\\app.exe"));
}

// A click that arrives while the question is on screen (the box keeps dispatching posted
// messages) asks again; whichever question is answered second finds the first sweep
// running and starts nothing.
TEST_F(Sweep, TwoQuestionsAnsweredYesStartOneSweep) {
    Program& slow = install("Sweep Twice", {}, "--delay=1000", false);
    rescan();
    setMarkedEntry(slow.name, kVendor, true);

    std::atomic<int> asked{0};
    std::thread user([&] {
        std::vector<HWND> boxes;
        for (int waited = 0; waited < 20000 && boxes.size() < 2; waited += 10) {
            HWND box = FindWindowW(L"#32770", kTitle.c_str());
            if (box && std::find(boxes.begin(), boxes.end(), box) == boxes.end() &&
                !getText(GetDlgItem(box, 0xFFFF)).empty()) {
                boxes.push_back(box);
                ++asked;
                // A second click reaches the window behind the first question.
                if (boxes.size() == 1)
                    PostMessageW(hwndMain, WM_COMMAND, MAKEWPARAM(idSweep, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(hwndSweep));
            }
            Sleep(10);
        }
        // The newer question first, then the one behind it.
        for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
            PostMessageW(*it, WM_COMMAND, IDYES, 0);
            Sleep(300);
        }
    });
    clickSweep();
    user.join();
    ASSERT_EQ(asked, 2);
    ASSERT_TRUE(pumpUntil([] { return !busy && !scanning; }, 60000));
    // A second sweep would still be waiting for its uninstaller now; give it time to end.
    pumpUntil([] { return false; }, 3000);

    EXPECT_EQ(jobsFinished, 1);
    EXPECT_EQ(distinctStatus("正在卸载 "), std::vector<std::string>{"正在卸载 1/1：" + slow.name});
    EXPECT_FALSE(userKeyExists(uninstallKeyPath(slow.key)));
}

}  // namespace
