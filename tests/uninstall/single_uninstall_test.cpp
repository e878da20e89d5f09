// Uninstalling one program end to end in the real main window: the confirmation, the
// uninstaller run (a test program that plays one), the residue review answered the way a
// user would, the removal behind the progress dialog, the rescan and its status note.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/program_list.h"
#include "base/text.h"
#include "progress/progress_dialog.h"
#include "residue/reg_backup.h"
#include "residue/review_dialog.h"
#include "support/files.h"
#include "support/flow.h"
#include "support/gui.h"
#include "support/registry_fixture.h"
#include "uninstall/single_uninstall.h"

using namespace regfix;
using namespace flow;

namespace {

const std::string kUninstaller = QLM_TEST_UNINSTALLER;
const std::string kRoot = "C:\\QlmSingleUninstall";

// How the user answers the residue review when it opens.
struct Review {
    bool accept = true;
    std::vector<int> untick;       // rows whose check mark the user removes
    std::vector<std::string> rows; // what the dialog listed
    bool shown = false;
    std::atomic<bool> over{false};  // the flow has ended: stop waiting for the review
};

// Waits for the review window on another thread and answers it like a user: reads the
// rows, removes check marks, presses OK or Cancel.
std::thread answerReview(Review& r, int timeoutMs = 30000) {
    return std::thread([&r, timeoutMs] {
        for (int waited = 0; waited < timeoutMs && !r.over; waited += 10) {
            HWND dlg = FindWindowW(L"QuillmoreResidueDlg", nullptr);
            if (dlg && IsWindowVisible(dlg)) {
                r.shown = true;
                HWND list = GetDlgItem(dlg, idResidueList);
                const int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
                for (int i = 0; i < n; ++i) {
                    wchar_t buf[1024] = {};
                    LVITEMW item{};
                    item.pszText = buf;
                    item.cchTextMax = 1024;
                    SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
                    r.rows.push_back(fromWide(buf));
                }
                for (int row : r.untick) {
                    LVITEMW state{};
                    state.stateMask = LVIS_STATEIMAGEMASK;
                    state.state = INDEXTOSTATEIMAGEMASK(1);
                    SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
                }
                PostMessageW(dlg, WM_COMMAND, r.accept ? idResidueOK : idResidueCancel, 0);
                return;
            }
            Sleep(10);
        }
    });
}

// The row of the review whose line ends with this path.
int reviewRow(const Review& r, const std::string& suffix) {
    for (std::size_t i = 0; i < r.rows.size(); ++i)
        if (r.rows[i].size() >= suffix.size() &&
            toLower(r.rows[i].substr(r.rows[i].size() - suffix.size())) == toLower(suffix))
            return static_cast<int>(i);
    return -1;
}

class SingleUninstall : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testMainWindow(), nullptr);
        removeTree(kRoot);
        ASSERT_TRUE(CreateDirectoryW(u16(kRoot), nullptr));
        busy = false;
        statusNote.clear();
        residueDlg = {};
    }
    void TearDown() override {
        removeTree(kRoot);
        deleteKeyTree(kHiveCurrentUser, "Software\\QlmE2E Vendor", kView64);
    }

    // An installed program: its folder with the uninstaller (a copy of the test program)
    // and the given files, and its registration under HKCU.
    void install(const std::string& name, const std::vector<std::string>& files, const std::string& args,
                 bool withLocation = true) {
        key_ = "QlmE2E_" + name;
        folder_ = kRoot + "\\" + name;
        ASSERT_TRUE(CreateDirectoryW(u16(folder_), nullptr));
        uninstaller_ = folder_ + "\\unins000.exe";
        ASSERT_TRUE(CopyFileW(u16(kUninstaller), u16(uninstaller_), FALSE));
        writeFile(folder_ + "\\app.exe");
        for (const std::string& f : files) {
            const std::size_t cut = f.rfind('\\');
            if (cut != std::string::npos) CreateDirectoryW(u16(folder_ + "\\" + f.substr(0, cut)), nullptr);
            writeFile(folder_ + "\\" + f);
        }
        std::vector<Value> values{
            sz("DisplayName", name),
            sz("UninstallString", "\"" + uninstaller_ + "\" \"--key=" + uninstallKeyPath(key_) +
                                      "\" --root=hkcu --remove=app.exe " + args),
        };
        if (withLocation) values.push_back(sz("InstallLocation", folder_));
        values.push_back(sz("Publisher", "QlmE2E Vendor"));
        reg_ = registerProgram(kHiveCurrentUser, kView64, key_, values);
        ASSERT_TRUE(reg_.ok());
        name_ = name;
    }

    // Selects the program in a fresh list, presses Uninstall, confirms, and pumps until the
    // rescan after the uninstall has finished. The review (if any) is answered by `review`.
    void uninstall(Review* review = nullptr) {
        rescan();
        const int row = rowOf(name_);
        ASSERT_GE(row, 0) << name_;
        selectRows({row});
        std::thread reviewer;
        if (review) reviewer = answerReview(*review);
        std::string question;
        std::thread confirm = answerBox(L"卸载确认", IDYES, &question);
        SendMessageW(hwndMain, WM_COMMAND, MAKEWPARAM(idUninstall, BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwndUninstall));
        confirm.join();
        EXPECT_EQ(question, "确定要卸载「" + name_ + "」吗？\n\n卸载程序会自己弹出来，装完请回到这里点刷新。");
        EXPECT_TRUE(busy);
        EXPECT_FALSE(IsWindowEnabled(hwndUninstall));
        const bool finished = pumpUntil([] { return !busy && !scanning; }, 60000);
        if (review) review->over = true;
        if (reviewer.joinable()) reviewer.join();
        ASSERT_TRUE(finished);
    }

    std::string status() const { return getText(hwndStatus); }
    bool listed() const { return rowOf(name_) >= 0; }

    std::string name_, key_, folder_, uninstaller_;
    TempKey reg_;
};

TEST_F(SingleUninstall, CleanUninstallShowsNoReviewAndDropsTheProgram) {
    // The uninstaller removes the program and its registration; no folder is recorded and
    // the publisher key is empty, so nothing is left to find.
    install("Clean Tool", {}, "", false);
    Review review;
    uninstall(&review);
    EXPECT_FALSE(review.shown);
    EXPECT_FALSE(userKeyExists(uninstallKeyPath(key_)));
    EXPECT_FALSE(fileExists(folder_ + "\\app.exe"));
    EXPECT_FALSE(listed());
    // No note: the status line is the counts alone.
    EXPECT_EQ(status().find("  ·  "), std::string::npos) << status();
    EXPECT_TRUE(IsWindowEnabled(hwndMain));
}

TEST_F(SingleUninstall, RegistrationLeftBehindIsBackedUpAndDeleted) {
    install("Sticky Tool", {}, "--keep-registration", false);
    uninstall();
    EXPECT_FALSE(userKeyExists(uninstallKeyPath(key_)));
    EXPECT_FALSE(listed());
    const std::string s = status();
    EXPECT_TRUE(s.ends_with("已自动清理卸载残留的注册表记录")) << s;
}

TEST_F(SingleUninstall, HandOverUninstallerIsWaitedForBeforeTheRegistrationIsJudged) {
    // The first process copies itself to the temp folder and exits at once; the copy takes
    // longer than the 5-second grace to remove the registration. Judged after the first
    // process alone, the registration would be deleted here while the real uninstaller
    // still runs.
    install("Relay Tool", {}, "--handover --delay=6500", false);
    uninstall();
    EXPECT_FALSE(userKeyExists(uninstallKeyPath(key_)));
    const std::string s = status();
    EXPECT_EQ(s.find("已自动清理"), std::string::npos) << s;
    EXPECT_FALSE(fileExists(folder_ + "\\app.exe"));
}

TEST_F(SingleUninstall, ReviewedLeftoversAreRemovedExceptTheUnticked) {
    install("Left Tool", {"a.txt", "b.txt", "data\\c.txt", "data\\deep\\d.txt"}, "");
    TempKey product(kHiveCurrentUser, kView64, "Software\\QlmE2E Vendor\\Left Tool",
                    {sz("Theme", "dark")});
    TempKey other(kHiveCurrentUser, kView64, "Software\\QlmE2E Vendor\\Unrelated", {sz("x", "y")});
    ASSERT_TRUE(product.ok());

    // The rows are listed in walk order: a.txt, b.txt, data\c.txt, data\deep\d.txt,
    // unins000.exe, then the key. Row 3, d.txt, is unticked.
    Review review;
    review.untick = {3};
    uninstall(&review);

    ASSERT_TRUE(review.shown);
    ASSERT_EQ(review.rows.size(), 6u);
    EXPECT_EQ(reviewRow(review, "data\\deep\\d.txt"), 3);
    EXPECT_EQ(review.rows[5], "注册表  HKCU\\Software\\QlmE2E Vendor\\Left Tool");
    EXPECT_EQ(review.rows[0], "文件  " + folder_ + "\\a.txt");

    // The unticked file stays, and so do the folders that still hold it.
    EXPECT_EQ(filesBelow(folder_), std::vector<std::string>{"data\\deep\\d.txt"});
    EXPECT_TRUE(dirExists(folder_ + "\\data\\deep"));
    EXPECT_FALSE(userKeyExists("Software\\QlmE2E Vendor\\Left Tool"));
    EXPECT_TRUE(userKeyExists("Software\\QlmE2E Vendor\\Unrelated"));
    EXPECT_FALSE(listed());
    // Key, a.txt, b.txt, c.txt and the uninstaller itself.
    EXPECT_TRUE(status().ends_with("已清理 5 项残留")) << status();
    // The key went into a backup first.
    EXPECT_TRUE(backupMentions("[HKEY_CURRENT_USER\\Software\\QlmE2E Vendor\\Left Tool]"));
}

TEST_F(SingleUninstall, DeclinedReviewRemovesNothing) {
    install("Kept Tool", {"a.txt", "data\\c.txt"}, "");
    Review review;
    review.accept = false;
    uninstall(&review);
    ASSERT_TRUE(review.shown);
    EXPECT_EQ(filesBelow(folder_), (std::vector<std::string>{"a.txt", "data\\c.txt", "unins000.exe"}));
    EXPECT_EQ(status().find("已清理"), std::string::npos) << status();
    EXPECT_FALSE(listed());
}

TEST_F(SingleUninstall, FileInUseFailsAndKeepsEveryFolder) {
    install("Busy Tool", {"a.txt", "data\\locked.db"}, "");
    // Held open without share-delete, as a running service would hold it.
    HANDLE locked = CreateFileW(u16(folder_ + "\\data\\locked.db"), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    Review review;
    uninstall(&review);
    CloseHandle(locked);
    ASSERT_TRUE(review.shown);
    EXPECT_TRUE(fileExists(folder_ + "\\data\\locked.db"));
    EXPECT_FALSE(fileExists(folder_ + "\\a.txt"));
    EXPECT_TRUE(dirExists(folder_ + "\\data"));
    EXPECT_TRUE(status().ends_with("已清理 2 项残留，1 项失败")) << status();
}

TEST_F(SingleUninstall, CancelInTheProgressDialogStopsTheRemoval) {
    std::vector<std::string> many;
    for (int i = 0; i < 150; ++i) {
        std::string name = std::to_string(1000 + i);
        name.append(".txt");
        many.push_back(std::move(name));
    }
    install("Big Tool", many, "");
    Review review;
    std::atomic<bool> cancelled{false};
    // Presses Cancel as soon as the progress dialog shows.
    std::thread canceller([&] {
        for (int waited = 0; waited < 60000; waited += 5) {
            HWND dlg = FindWindowW(L"QuillmoreProgressDlg", nullptr);
            if (dlg && IsWindowVisible(dlg)) {
                PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(idProgressCancel, BN_CLICKED), 0);
                cancelled = true;
                return;
            }
            Sleep(5);
        }
    });
    uninstall(&review);
    canceller.join();
    ASSERT_TRUE(cancelled);
    const std::string s = status();
    EXPECT_TRUE(s.ends_with("（已取消，文件在回收站里）")) << s;
    // Stopped part-way: some files are still there, and so is their folder.
    EXPECT_FALSE(filesBelow(folder_).empty());
    EXPECT_TRUE(dirExists(folder_));
}

TEST_F(SingleUninstall, UninstallerThatCannotStartIsReported) {
    install("Broken Tool", {}, "", false);
    // The registration names a program that is not there.
    reg_.remove();
    reg_ = registerProgram(kHiveCurrentUser, kView64, key_,
                           {sz("DisplayName", name_), sz("UninstallString", "\"" + kRoot + "\\gone\\unins.exe\"")});
    ASSERT_TRUE(reg_.ok());
    // The shell reports the missing file in a box of its own; the user closes it.
    {
        ShellBoxCloser closer(L"卸载确认");
        uninstall();
    }
    const std::string s = status();
    EXPECT_NE(s.find("卸载程序没能启动："), std::string::npos) << s;
    // Nothing ran, so the registration is still there and still listed.
    EXPECT_TRUE(userKeyExists(uninstallKeyPath(key_)));
    EXPECT_TRUE(listed());
}

TEST_F(SingleUninstall, RefusalsStartNothing) {
    install("Idle Tool", {}, "", false);
    TempKey second = registerProgram(kHiveCurrentUser, kView64, "QlmE2E_Idle2",
                                     {sz("DisplayName", "Idle Tool Two"), sz("UninstallString", "x.exe")});
    TempKey empty = registerProgram(kHiveCurrentUser, kView64, "QlmE2E_Idle3", {sz("DisplayName", "Idle Tool Three")});
    rescan();

    // Nothing selected: a notice.
    selectRows({});
    std::string text;
    std::thread box = answerBox(L"Quillmore", IDOK, &text);
    uninstallSelected();
    box.join();
    EXPECT_EQ(text, "请先选择一个要卸载的程序。");

    // No uninstall command: a warning.
    selectRows({rowOf("Idle Tool Three")});
    box = answerBox(L"无法卸载", IDOK, &text);
    uninstallSelected();
    box.join();
    EXPECT_EQ(text, "这个程序没有提供卸载命令，可能已经被删除或损坏。");

    // Declined confirmation, a declined batch of several rows, and a request while busy:
    // nothing starts and no box shows for the last (a box would block here until the test
    // timed out).
    selectRows({rowOf(name_)});
    box = answerBox(L"卸载确认", IDNO);
    uninstallSelected();
    box.join();
    EXPECT_FALSE(busy);
    selectRows({rowOf(name_), rowOf("Idle Tool Two")});
    box = answerBox(L"批量卸载", IDNO, &text);
    uninstallSelected();
    box.join();
    EXPECT_TRUE(text.starts_with("即将依次卸载选中的 2 个程序：")) << text;
    EXPECT_FALSE(busy);
    busy = true;
    selectRows({rowOf(name_)});
    uninstallSelected();
    busy = false;
    pump();
    EXPECT_TRUE(userKeyExists(uninstallKeyPath(key_)));
    EXPECT_TRUE(fileExists(folder_ + "\\app.exe"));
}

}  // namespace
