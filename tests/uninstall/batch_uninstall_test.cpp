// Uninstalling several programs in one go in the real main window: the confirmation, the
// uninstallers (a test program that plays them) run one after another, the leftovers
// removed without a review, the summary on the status line and the button afterwards.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/program_list.h"
#include "base/env.h"
#include "base/text.h"
#include "residue/reg_backup.h"
#include "support/files.h"
#include "support/flow.h"
#include "support/gui.h"
#include "support/registry_fixture.h"
#include "uninstall/batch_text.h"
#include "uninstall/batch_uninstall.h"
#include "uninstall/single_uninstall.h"

using namespace regfix;
using namespace flow;

namespace {

const std::string kUninstaller = QLM_TEST_UNINSTALLER;
const std::string kRoot = "C:\\QlmBatchUninstall";
const std::string kVendor = "QlmBatch Vendor";

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> out;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(u16(dir + "\\*"), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(fromWide(fd.cFileName));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
}

std::string readAll(const std::string& path) {
    std::string text;
    HANDLE h = CreateFileW(u16(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return text;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    CloseHandle(h);
    return text;
}

// The sandboxed Recycle Bin's records, one per moved item.
std::string trashInfo() {
    std::string unix = getEnv("XDG_DATA_HOME");
    std::replace(unix.begin(), unix.end(), '/', '\\');
    return unix.empty() ? std::string() : "Z:" + unix + "\\Trash\\info";
}

// The original places of the items moved to the Recycle Bin since `before` was listed.
std::vector<std::string> trashedSince(const std::vector<std::string>& before) {
    std::vector<std::string> places;
    for (const std::string& name : filesIn(trashInfo())) {
        if (std::find(before.begin(), before.end(), name) != before.end()) continue;
        const std::string text = readAll(trashInfo() + "\\" + name);
        const std::size_t at = text.find("Path=");
        if (at != std::string::npos) places.push_back(text.substr(at + 5, text.find('\n', at) - at - 5));
    }
    return places;
}
bool trashHolds(const std::vector<std::string>& places, const std::string& suffix) {
    return std::any_of(places.begin(), places.end(), [&](const std::string& p) { return p.ends_with(suffix); });
}

// Every text the status line was given, in order.
std::vector<std::string> statusSeen;
WNDPROC statusProc = nullptr;
LRESULT CALLBACK statusSpy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETTEXT && lParam) statusSeen.push_back(fromWide(reinterpret_cast<const wchar_t*>(lParam)));
    return CallWindowProcW(statusProc, hwnd, msg, wParam, lParam);
}
bool sawStatus(const std::string& text) {
    return std::find(statusSeen.begin(), statusSeen.end(), text) != statusSeen.end();
}

// Watches for any review or progress window while a batch runs (the batch must show
// neither) and closes it, so that a fault fails the test instead of hanging it.
class DialogWatch {
public:
    DialogWatch()
        : thread_([this] {
              while (!stop_) {
                  for (const wchar_t* cls : {L"QuillmoreResidueDlg", L"QuillmoreProgressDlg"}) {
                      HWND w = FindWindowW(cls, nullptr);
                      if (w && IsWindowVisible(w)) {
                          seen_ = true;
                          PostMessageW(w, WM_CLOSE, 0, 0);
                      }
                  }
                  Sleep(10);
              }
          }) {}
    ~DialogWatch() { stopNow(); }
    bool seen() {
        stopNow();
        return seen_;
    }

private:
    void stopNow() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::atomic<bool> stop_{false};
    std::atomic<bool> seen_{false};
    std::thread thread_;
};

class BatchUninstall : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testMainWindow(), nullptr);
        removeTree(kRoot);
        ASSERT_TRUE(CreateDirectoryW(u16(kRoot), nullptr));
        busy = false;
        statusNote.clear();
        statusSeen.clear();
        statusProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwndStatus, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&statusSpy)));
    }
    void TearDown() override {
        SetWindowLongPtrW(hwndStatus, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(statusProc));
        programs_.clear();
        removeTree(kRoot);
        deleteKeyTree(kHiveCurrentUser, "Software\\" + kVendor, kView64);
    }

    // An installed program (see installProgram), owned by the test.
    Program& install(const std::string& name, const std::vector<std::string>& files, const char* args,
                     bool withLocation = true) {
        programs_.push_back(installProgram(kRoot, "QlmBatch_", kUninstaller, name, files, args, withLocation, kVendor));
        return *programs_.back();
    }

    // A fresh list with exactly these programs selected.
    void select(const std::vector<std::string>& names) {
        startScan();
        ASSERT_TRUE(pumpUntil([] { return !scanning; }));
        std::vector<int> rows;
        for (const std::string& n : names) {
            rows.push_back(rowOf(n));
            ASSERT_GE(rows.back(), 0) << n;
        }
        std::sort(rows.begin(), rows.end());
        selectRows(rows);
    }

    // Presses Uninstall with the programs selected, answers the batch confirmation and
    // gives back its text.
    std::string start(const std::vector<std::string>& names, int answer = IDYES) {
        select(names);
        std::string question;
        std::thread confirm = answerBox(L"批量卸载", answer, &question);
        SendMessageW(hwndMain, WM_COMMAND, MAKEWPARAM(idUninstall, BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwndUninstall));
        confirm.join();
        return question;
    }

    // Starts and confirms the batch, then pumps until its rescan has ended.
    std::string run(const std::vector<std::string>& names) {
        DialogWatch watch;
        const std::string question = start(names);
        EXPECT_TRUE(busy);
        EXPECT_FALSE(IsWindowEnabled(hwndUninstall));
        EXPECT_TRUE(pumpUntil([] { return !busy && !scanning; }, 120000));
        EXPECT_FALSE(watch.seen()) << "a review or progress window showed";
        return question;
    }

    // The names in list order, as the confirmation lists them.
    std::vector<std::string> inListOrder(std::vector<std::string> names) {
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return rowOf(a) < rowOf(b); });
        return names;
    }

    std::string status() const { return getText(hwndStatus); }

    std::vector<std::unique_ptr<Program>> programs_;
};

TEST_F(BatchUninstall, EverySuccessWithNothingLeftRunsInListOrder) {
    // No folder recorded and no publisher key: nothing is left to find.
    install("Batch One", {}, "--delay=200", false);
    install("Batch Two", {}, "--exit=3", false);  // the exit code alone is no failure
    install("Batch Three", {}, "", false);
    const std::vector<std::string> names = {"Batch One", "Batch Two", "Batch Three"};
    select(names);
    const std::vector<std::string> ordered = inListOrder(names);
    const std::string question = run(names);

    EXPECT_EQ(question, "即将依次卸载选中的 3 个程序：\n\n1. " + ordered[0] + "\n2. " + ordered[1] + "\n3. " +
                            ordered[2] +
                            "\n\n每个程序都会弹出它自己的卸载窗口。\n卸载后会自动清理残留文件和注册表项（不弹确认）。\n"
                            "确定继续吗？");
    for (const auto& p : programs_) {
        EXPECT_FALSE(userKeyExists(uninstallKeyPath(p->key))) << p->name;
        EXPECT_FALSE(fileExists(p->folder + "\\app.exe")) << p->name;
        EXPECT_LT(rowOf(p->name), 0) << p->name;
    }
    // The uninstallers ran one after another, in list order.
    std::vector<std::string> steps;
    for (const std::string& s : statusSeen)
        if (s.starts_with("正在卸载 ") && (steps.empty() || steps.back() != s)) steps.push_back(s);
    EXPECT_EQ(steps, (std::vector<std::string>{"正在卸载 1/3：" + ordered[0], "正在卸载 2/3：" + ordered[1],
                                               "正在卸载 3/3：" + ordered[2]}));
    EXPECT_TRUE(sawStatus("批量卸载完成：3 个成功，已清理 0 项残留，正在刷新…"));
    // After the rescan the summary stays as the note behind the counts.
    EXPECT_TRUE(status().starts_with("共 ")) << status();
    EXPECT_TRUE(status().ends_with("  ·  批量卸载完成：3 个成功，已清理 0 项残留")) << status();
    EXPECT_TRUE(statusNote.empty());
}

TEST_F(BatchUninstall, LeftoversGoSilentlyAndAProgramWithoutCommandIsSkipped) {
    Program& left = install("Batch Left", {"a.txt", "data\\c.txt"}, "");
    TempKey settings(kHiveCurrentUser, kView64, "Software\\" + kVendor + "\\Batch Left", {sz("Theme", "dark")});
    TempKey other(kHiveCurrentUser, kView64, "Software\\" + kVendor + "\\Unrelated", {sz("x", "y")});
    ASSERT_TRUE(settings.ok());
    Program& broken = install("Batch Broken", {}, nullptr);
    const std::vector<std::string> trashBefore = filesIn(trashInfo());

    const std::string question = run({"Batch Left", "Batch Broken"});

    // Only the program that can be uninstalled is listed.
    EXPECT_EQ(question, batchConfirmText({"Batch Left"}));
    // Its files went to the Recycle Bin, its key was backed up and deleted, its emptied
    // folder went too; the unrelated key stayed.
    const std::vector<std::string> trashed = trashedSince(trashBefore);
    for (const char* f : {"/Batch_Left/a.txt", "/Batch_Left/data/c.txt", "/Batch_Left/unins000.exe"})
        EXPECT_TRUE(trashHolds(trashed, f)) << f;
    EXPECT_FALSE(dirExists(left.folder));
    EXPECT_FALSE(userKeyExists("Software\\" + kVendor + "\\Batch Left"));
    EXPECT_TRUE(backupMentions("[HKEY_CURRENT_USER\\Software\\" + kVendor + "\\Batch Left]"));
    EXPECT_TRUE(userKeyExists("Software\\" + kVendor + "\\Unrelated"));
    EXPECT_LT(rowOf("Batch Left"), 0);
    // The one without a command was never touched.
    EXPECT_TRUE(userKeyExists(uninstallKeyPath(broken.key)));
    EXPECT_TRUE(fileExists(broken.folder + "\\app.exe"));
    EXPECT_GE(rowOf("Batch Broken"), 0);

    EXPECT_TRUE(sawStatus("正在卸载 1/1：Batch Left"));
    // a.txt, c.txt, the uninstaller, the key, and the two folders they emptied.
    const std::string summary = "批量卸载完成：1 个成功，已清理 6 项残留；跳过 1 个（无卸载命令）";
    EXPECT_TRUE(sawStatus(summary + "，正在刷新…"));
    EXPECT_TRUE(status().ends_with("  ·  " + summary)) << status();
}

TEST_F(BatchUninstall, UninstallerThatCannotStartIsCountedAndTheBatchGoesOn) {
    Program& gone = install("Batch Gone", {}, "", false);
    // Its registration names an uninstaller that is not there.
    gone.reg.remove();
    gone.reg = registerProgram(kHiveCurrentUser, kView64, gone.key,
                               {sz("DisplayName", gone.name), sz("UninstallString", "\"" + kRoot + "\\gone\\unins.exe\"")});
    ASSERT_TRUE(gone.reg.ok());
    Program& fine = install("Batch Fine", {}, "", false);
    // The shell reports the missing file in a box of its own; the user closes it.
    {
        ShellBoxCloser closer(L"批量卸载");
        run({"Batch Gone", "Batch Fine"});
    }

    EXPECT_TRUE(userKeyExists(uninstallKeyPath(gone.key)));
    EXPECT_GE(rowOf("Batch Gone"), 0);
    EXPECT_FALSE(userKeyExists(uninstallKeyPath(fine.key)));
    EXPECT_LT(rowOf("Batch Fine"), 0);
    const std::string summary = "批量卸载完成：1 个成功，已清理 0 项残留，1 个卸载可能需要管理员权限";
    EXPECT_TRUE(sawStatus(summary + "，正在刷新…"));
    EXPECT_TRUE(status().ends_with("  ·  " + summary)) << status();
}

TEST_F(BatchUninstall, NoProgramWithACommandStartsNothing) {
    Program& a = install("Batch Bare A", {}, nullptr);
    Program& b = install("Batch Bare B", {}, nullptr);
    select({a.name, b.name});
    std::string text;
    std::thread box = answerBox(L"无法卸载", IDOK, &text);
    uninstallSelected();
    box.join();
    EXPECT_EQ(text, "选中的程序都没有可用的卸载命令。");
    EXPECT_FALSE(busy);
    EXPECT_TRUE(IsWindowEnabled(hwndUninstall));
    pump();
    EXPECT_FALSE(std::any_of(statusSeen.begin(), statusSeen.end(),
                             [](const std::string& s) { return s.starts_with("正在卸载"); }));
}

TEST_F(BatchUninstall, DeclinedBatchOfSixteenStartsNothing) {
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i) {
        names.push_back("Batch Many " + std::to_string(10 + i));
        install(names.back(), {}, "", false);
    }
    select(names);
    const std::vector<std::string> ordered = inListOrder(names);
    const std::string question = start(names, IDNO);

    EXPECT_EQ(question, batchConfirmText(ordered));
    EXPECT_NE(question.find("\n15. " + ordered[14] + "\n…等共 16 个\n"), std::string::npos) << question;
    EXPECT_FALSE(busy);
    EXPECT_TRUE(IsWindowEnabled(hwndUninstall));
    pump();
    for (const auto& p : programs_) EXPECT_TRUE(fileExists(p->folder + "\\app.exe")) << p->name;
}

TEST_F(BatchUninstall, ButtonFollowsTheListWhenARefreshRunsAtTheEnd) {
    install("Batch Slow", {}, "--delay=300", false);
    Program& stays = install("Batch Stays", {}, nullptr);
    start({"Batch Slow", "Batch Stays"});
    ASSERT_TRUE(busy);

    // Everything but the end of the batch is handled, until the end is waiting.
    MSG m;
    ASSERT_TRUE(pumpUntil([&] {
        while (PeekMessageW(&m, nullptr, 0, msgJobFinished - 1, PM_REMOVE) ||
               PeekMessageW(&m, nullptr, msgJobFinished + 1, 0xFFFFFFFF, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        return PeekMessageW(&m, nullptr, msgJobFinished, msgJobFinished, PM_NOREMOVE) != 0;
    }, 60000));
    // The user presses Refresh just before the end arrives.
    SendMessageW(hwndMain, WM_COMMAND, MAKEWPARAM(idRefresh, BN_CLICKED), reinterpret_cast<LPARAM>(hwndRefresh));
    ASSERT_TRUE(scanning);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, msgJobFinished, msgJobFinished, PM_REMOVE));
    DispatchMessageW(&m);

    // The scan still runs: the button stays disabled until it ends.
    EXPECT_FALSE(busy);
    EXPECT_TRUE(scanning);
    EXPECT_FALSE(IsWindowEnabled(hwndUninstall));

    ASSERT_TRUE(pumpUntil([] { return !scanning; }));
    // The refresh's scan started before the end; its result carries the summary all the same.
    EXPECT_TRUE(status().ends_with("  ·  批量卸载完成：1 个成功，已清理 0 项残留；跳过 1 个（无卸载命令）")) << status();
    // Then the state follows the selection.
    EXPECT_FALSE(IsWindowEnabled(hwndUninstall));  // the refill cleared the selection
    selectRows({rowOf(stays.name)});
    EXPECT_TRUE(IsWindowEnabled(hwndUninstall));
}

}  // namespace
