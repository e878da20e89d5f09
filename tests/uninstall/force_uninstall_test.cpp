// Force uninstall end to end in the real main window: the menu command, the confirmation,
// the scan on the worker, the review answered the way a user would, the removal behind the
// progress dialog, the rescan and its status note. The uninstaller is never run: where one
// exists it is a copy of the test program told to leave a marker file if it ever starts.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/context_menu.h"
#include "app/program_list.h"
#include "base/text.h"
#include "progress/progress_dialog.h"
#include "residue/reg_backup.h"
#include "residue/review_dialog.h"
#include "support/files.h"
#include "support/flow.h"
#include "support/gui.h"
#include "support/registry_fixture.h"
#include "uninstall/force_uninstall.h"
#include "uninstall/single_uninstall.h"

using namespace regfix;
using namespace flow;

namespace {

const std::string kUninstaller = QLM_TEST_UNINSTALLER;
const std::string kRoot = "C:\\QlmForceUninstall";
const std::string kVendor = "QlmForce Vendor";
// Written by the uninstaller if it ever runs.
const std::string kRanMarker = kRoot + "\\uninstaller-ran.txt";

void writeFiles(const std::string& dir, const std::vector<std::string>& files) {
    CreateDirectoryW(u16(dir), nullptr);
    for (const std::string& f : files) {
        const std::size_t cut = f.rfind('\\');
        if (cut != std::string::npos) CreateDirectoryW(u16(dir + "\\" + f.substr(0, cut)), nullptr);
        writeFile(dir + "\\" + f);
    }
}

// How the user answers the review when it opens.
struct Review {
    bool accept = true;
    bool untickRegistration = false;  // remove the check mark of the registration's row
    std::vector<std::string> rows;    // what the dialog listed
    std::string title;
    bool shown = false;
    std::atomic<bool> over{false};  // the flow has ended: stop waiting for the review
};

std::thread answerReview(Review& r, int timeoutMs = 30000) {
    return std::thread([&r, timeoutMs] {
        for (int waited = 0; waited < timeoutMs && !r.over; waited += 10) {
            HWND dlg = FindWindowW(L"QuillmoreResidueDlg", nullptr);
            if (dlg && IsWindowVisible(dlg)) {
                r.shown = true;
                r.title = getText(dlg);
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
                for (int i = 0; i < n && r.untickRegistration; ++i) {
                    if (!r.rows[i].ends_with("（卸载登记项）")) continue;
                    LVITEMW state{};
                    state.stateMask = LVIS_STATEIMAGEMASK;
                    state.state = INDEXTOSTATEIMAGEMASK(1);
                    SendMessageW(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&state));
                }
                PostMessageW(dlg, WM_COMMAND, r.accept ? idResidueOK : idResidueCancel, 0);
                return;
            }
            Sleep(10);
        }
    });
}

// Records every message box of this process that shows while it runs, but for one with
// the title `ignore`, and closes it.
struct BoxWatch {
    std::wstring ignore;
    std::atomic<bool> stop{false};
    std::atomic<int> seen{0};
    std::string titles;  // of the boxes seen; written by the watch until finish()
    std::thread t;
    explicit BoxWatch(std::wstring ignoreTitle = {}) : ignore(std::move(ignoreTitle)) {
        t = std::thread([this] {
            while (!stop) {
                EnumWindows(
                    [](HWND w, LPARAM self) -> BOOL {
                        wchar_t cls[64] = {};
                        GetClassNameW(w, cls, 64);
                        DWORD pid = 0;
                        GetWindowThreadProcessId(w, &pid);
                        if (pid == GetCurrentProcessId() && std::wstring(cls) == L"#32770" && IsWindowVisible(w)) {
                            auto* watch = reinterpret_cast<BoxWatch*>(self);
                            wchar_t title[128] = {};
                            GetWindowTextW(w, title, 128);
                            // A box is shown before its texts are filled in: judge it by
                            // its title once it has one.
                            if (!title[0] || watch->ignore == title) return TRUE;
                            if (watch->seen++ == 0) watch->titles = fromWide(title);
                            PostMessageW(w, WM_COMMAND, IDNO, 0);
                            PostMessageW(w, WM_COMMAND, IDOK, 0);
                        }
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(this));
                Sleep(10);
            }
        });
    }
    int finish() {
        stop = true;
        t.join();
        return seen;
    }
};

std::string confirmation(const std::string& name) {
    return "强制卸载「" + name +
           "」\n\n不再运行程序自带的卸载器，直接扫描并删除它的文件和注册表项。\n"
           "程序如果正在运行，部分文件可能删不掉；也不会执行卸载器里的其他清理动作。\n\n确定继续吗？";
}

// One installed program: its install folder, a separate folder holding its uninstaller
// (or where the uninstaller used to be), a key under the publisher's key and its
// registration under HKCU.
struct Program {
    std::string name, key, folder, setupFolder, uninstaller;
    TempKey reg, vendorKey;
    std::string regPath() const { return uninstallKeyPath(key); }
};

class ForceUninstall : public testing::Test {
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
        deleteKeyTree(kHiveCurrentUser, "Software\\" + kVendor, kView64);
    }

    // `uninstallerPresent` false: the registration names an uninstaller whose file is gone,
    // the case force uninstall is for.
    void install(Program& p, const std::string& name, const std::vector<std::string>& files,
                 const std::vector<std::string>& setupFiles, bool uninstallerPresent = true) {
        p.name = name;
        p.key = "QlmForce_" + name;
        p.folder = kRoot + "\\" + name;
        p.setupFolder = kRoot + "\\" + name + " Setup";
        p.uninstaller = p.setupFolder + "\\unins000.exe";
        writeFiles(p.folder, files);
        writeFiles(p.setupFolder, setupFiles);
        if (uninstallerPresent) {
            ASSERT_TRUE(CopyFileW(u16(kUninstaller), u16(p.uninstaller), FALSE));
        }
        p.reg = registerProgram(kHiveCurrentUser, kView64, p.key,
                                {sz("DisplayName", name),
                                 sz("UninstallString", "\"" + p.uninstaller + "\" \"--marker=" + kRanMarker + "\""),
                                 sz("InstallLocation", p.folder), sz("Publisher", kVendor)});
        ASSERT_TRUE(p.reg.ok());
        p.vendorKey = TempKey(kHiveCurrentUser, kView64, "Software\\" + kVendor + "\\" + name, {sz("Theme", "dark")});
        ASSERT_TRUE(p.vendorKey.ok());
    }

    // Opens the force command on the selected rows as the context menu does, answers the
    // confirmation with `answer`, and pumps until the flow and the rescan after it have
    // ended. The review (if any) is answered by `review`.
    void force(const std::vector<int>& rows, Review* review, int answer = IDYES) {
        selectRows(rows);
        const EntryList selected = selectedEntries();
        ASSERT_FALSE(selected.empty());
        // Without a review of the test's own, any review that opens is declined, so that a
        // flow that should not have started still ends.
        Review fallback;
        fallback.accept = false;
        Review& r = review ? *review : fallback;
        std::thread reviewer = answerReview(r);
        question_.clear();
        std::thread confirm = answerBox(L"强制卸载", answer, &question_);
        handleMenuCommand(cmdForceUninstall, selected.front());
        confirm.join();
        if (answer == IDYES) {
            EXPECT_TRUE(busy);
            EXPECT_FALSE(IsWindowEnabled(hwndUninstall));
            EXPECT_EQ(getText(hwndStatus), "正在扫描「" + selected.front()->Name + "」的残留…");
        } else {
            EXPECT_FALSE(busy);
        }
        const bool finished = pumpUntil([] { return !busy && !scanning; }, 60000);
        r.over = true;
        reviewer.join();
        ASSERT_TRUE(finished);
        if (!review) {
            EXPECT_FALSE(r.shown);
        }
    }

    std::string status() const { return getText(hwndStatus); }

    std::string question_;
};

TEST_F(ForceUninstall, TakesOnlyTheTopmostSelectedProgramAndRemovesAllItListed) {
    Program a, b;
    install(a, "Qf Alpha", {"app.exe", "data\\cfg.ini"}, {"unins000.dat"});
    install(b, "Qf Beta", {"app.exe"}, {"unins000.dat"});
    rescan();
    const int ra = rowOf(a.name), rb = rowOf(b.name);
    ASSERT_GE(ra, 0);
    ASSERT_GE(rb, 0);
    Program& top = ra < rb ? a : b;
    Program& other = ra < rb ? b : a;
    const std::set<std::string> backupsBefore = backupFiles();

    Review review;
    force({rb, ra}, &review);

    EXPECT_EQ(question_, confirmation(top.name));
    ASSERT_TRUE(review.shown);
    EXPECT_EQ(review.title, "强制卸载");
    // Install folder in walk order, the publisher key, the uninstaller's folder, the
    // registration last.
    const std::vector<std::string> wantRows =
        top.name == a.name
            ? std::vector<std::string>{"文件  " + a.folder + "\\app.exe", "文件  " + a.folder + "\\data\\cfg.ini",
                                       "注册表  HKCU\\Software\\" + kVendor + "\\" + a.name,
                                       "文件  " + a.setupFolder + "\\unins000.dat",
                                       "文件  " + a.setupFolder + "\\unins000.exe",
                                       "注册表  HKCU\\" + a.regPath() + "（卸载登记项）"}
            : std::vector<std::string>{"文件  " + b.folder + "\\app.exe",
                                       "注册表  HKCU\\Software\\" + kVendor + "\\" + b.name,
                                       "文件  " + b.setupFolder + "\\unins000.dat",
                                       "文件  " + b.setupFolder + "\\unins000.exe",
                                       "注册表  HKCU\\" + b.regPath() + "（卸载登记项）"};
    EXPECT_EQ(review.rows, wantRows);
    // The folders the removal emptied count too: both of the program's folders, and the
    // data folder of the one that has it. The common folder still holds the other program.
    const std::size_t emptied = top.name == a.name ? 3 : 2;

    // Everything of the topmost program is gone, folders included, and it left the list.
    EXPECT_FALSE(dirExists(top.folder));
    EXPECT_FALSE(dirExists(top.setupFolder));
    EXPECT_FALSE(userKeyExists(top.regPath()));
    EXPECT_FALSE(userKeyExists("Software\\" + kVendor + "\\" + top.name));
    EXPECT_LT(rowOf(top.name), 0);
    EXPECT_TRUE(status().ends_with("  ·  强制卸载完成，清理了 " + std::to_string(wantRows.size() + emptied) + " 项")) << status();
    // The registration went into a backup before it was deleted.
    EXPECT_TRUE(backupMentions("[HKEY_CURRENT_USER\\" + top.regPath() + "]", backupsBefore));
    // Its uninstaller never ran.
    EXPECT_FALSE(fileExists(kRanMarker));

    // The other selected program is untouched.
    EXPECT_GE(rowOf(other.name), 0);
    EXPECT_TRUE(fileExists(other.folder + "\\app.exe"));
    EXPECT_TRUE(fileExists(other.setupFolder + "\\unins000.exe"));
    EXPECT_TRUE(userKeyExists(other.regPath()));
    EXPECT_TRUE(userKeyExists("Software\\" + kVendor + "\\" + other.name));
    EXPECT_TRUE(IsWindowEnabled(hwndMain));
}

TEST_F(ForceUninstall, UntickedRegistrationKeepsTheProgramListed) {
    Program p;
    install(p, "Qf Gamma", {"app.exe", "readme.txt"}, {"unins000.dat"});
    rescan();
    Review review;
    review.untickRegistration = true;
    force({rowOf(p.name)}, &review);
    ASSERT_TRUE(review.shown);
    ASSERT_FALSE(review.rows.empty());
    EXPECT_TRUE(review.rows.back().ends_with("（卸载登记项）"));

    EXPECT_TRUE(filesBelow(p.folder).empty());
    EXPECT_TRUE(filesBelow(p.setupFolder).empty());
    EXPECT_FALSE(userKeyExists("Software\\" + kVendor + "\\" + p.name));
    EXPECT_TRUE(userKeyExists(p.regPath()));
    EXPECT_GE(rowOf(p.name), 0);
    // Two files, the publisher key, two files of the uninstaller's folder, then the three
    // folders they emptied: both of the program's and the one holding just these two.
    EXPECT_TRUE(status().ends_with("强制卸载完成，清理了 8 项")) << status();
}

TEST_F(ForceUninstall, ProgramWhoseUninstallerIsGone) {
    Program p;
    install(p, "Qf Delta", {"app.exe", "lib\\core.dll"}, {"unins000.dat", "lang\\zh.msg"}, false);
    rescan();
    ASSERT_GE(rowOf(p.name), 0);
    // A box (the shell's "file not found", or any other) would mean something tried to run it.
    BoxWatch boxes(L"强制卸载");
    Review review;
    force({rowOf(p.name)}, &review);
    ASSERT_TRUE(review.shown);
    EXPECT_EQ(review.rows.size(), 6u);
    EXPECT_EQ(review.rows[3], "文件  " + p.setupFolder + "\\lang\\zh.msg");
    EXPECT_FALSE(dirExists(p.folder));
    EXPECT_FALSE(dirExists(p.setupFolder));
    EXPECT_FALSE(userKeyExists(p.regPath()));
    EXPECT_LT(rowOf(p.name), 0);
    // Six items and the five folders they emptied (lib, lang, both program folders and the
    // folder holding just these two).
    EXPECT_TRUE(status().ends_with("强制卸载完成，清理了 11 项")) << status();
    EXPECT_EQ(boxes.finish(), 0) << boxes.titles;
}

TEST_F(ForceUninstall, DeclinedReviewRemovesNothing) {
    Program p;
    install(p, "Qf Epsilon", {"app.exe", "data\\cfg.ini"}, {"unins000.dat"});
    rescan();
    Review review;
    review.accept = false;
    force({rowOf(p.name)}, &review);
    ASSERT_TRUE(review.shown);
    EXPECT_EQ(filesBelow(p.folder), (std::vector<std::string>{"app.exe", "data\\cfg.ini"}));
    EXPECT_EQ(filesBelow(p.setupFolder), (std::vector<std::string>{"unins000.dat", "unins000.exe"}));
    EXPECT_TRUE(userKeyExists(p.regPath()));
    EXPECT_TRUE(userKeyExists("Software\\" + kVendor + "\\" + p.name));
    EXPECT_GE(rowOf(p.name), 0);
    EXPECT_TRUE(status().ends_with("  ·  已取消强制卸载")) << status();
    EXPECT_FALSE(fileExists(kRanMarker));
}

TEST_F(ForceUninstall, FileInUseIsCountedAsFailed) {
    Program p;
    install(p, "Qf Zeta", {"app.exe", "data\\locked.db"}, {"unins000.dat"});
    rescan();
    // Held open without share-delete, as the running program would hold it.
    HANDLE locked = CreateFileW(u16(p.folder + "\\data\\locked.db"), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    Review review;
    force({rowOf(p.name)}, &review);
    CloseHandle(locked);
    ASSERT_TRUE(review.shown);
    EXPECT_TRUE(fileExists(p.folder + "\\data\\locked.db"));
    EXPECT_FALSE(fileExists(p.folder + "\\app.exe"));
    EXPECT_FALSE(userKeyExists(p.regPath()));
    // app.exe, the publisher key, two files beside the uninstaller, the registration.
    EXPECT_TRUE(status().ends_with("强制卸载完成，清理了 5 项，1 项失败（程序可能仍在运行）")) << status();
}

TEST_F(ForceUninstall, CancelInTheProgressDialogIsNoted) {
    Program p;
    std::vector<std::string> many;
    for (int i = 0; i < 150; ++i) many.push_back(std::to_string(1000 + i) + ".txt");
    install(p, "Qf Eta", many, {"unins000.dat"});
    rescan();
    std::atomic<bool> cancelled{false};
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
    Review review;
    force({rowOf(p.name)}, &review);
    canceller.join();
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(status().ends_with("（已取消）")) << status();
    EXPECT_NE(status().find("强制卸载完成，清理了 "), std::string::npos) << status();
    EXPECT_FALSE(filesBelow(p.folder).empty());
}

TEST_F(ForceUninstall, NothingFoundEndsLikeADeclinedReview) {
    // The worker's hand-over with an empty list: no review, nothing removed, the note.
    Program p;
    install(p, "Qf Theta", {"app.exe"}, {});
    rescan();
    const EntryPtr entry = viewEntries[rowOf(p.name)];
    busy = true;
    Review review;
    std::thread reviewer = answerReview(review, 3000);
    forceResidueCh.put({entry, {}});
    PostMessageW(hwndMain, msgForceDone, 0, 0);
    const bool finished = pumpUntil([] { return !busy && !scanning; }, 20000);
    review.over = true;
    reviewer.join();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(review.shown);
    EXPECT_TRUE(status().ends_with("  ·  已取消强制卸载")) << status();
    EXPECT_TRUE(fileExists(p.folder + "\\app.exe"));
    EXPECT_TRUE(userKeyExists(p.regPath()));
}

TEST_F(ForceUninstall, RefusalsStartNothing) {
    Program p;
    install(p, "Qf Iota", {"app.exe"}, {"unins000.dat"});
    rescan();
    const int row = rowOf(p.name);
    ASSERT_GE(row, 0);

    // Declined confirmation: nothing starts.
    force({row}, nullptr, IDNO);
    EXPECT_EQ(question_, confirmation(p.name));
    EXPECT_FALSE(busy);
    EXPECT_TRUE(IsWindowEnabled(hwndUninstall));

    // Another job runs, or nothing is selected: no box at all, nothing starts.
    BoxWatch boxes;
    busy = true;
    selectRows({row});
    forceRemoveSelected();
    pump();
    EXPECT_TRUE(busy);
    busy = false;
    selectRows({});
    forceRemoveSelected();
    pump();
    EXPECT_FALSE(busy);
    Sleep(200);
    EXPECT_EQ(boxes.finish(), 0) << boxes.titles;

    pump();
    Sleep(300);
    pump();
    EXPECT_FALSE(forceResidueCh.tryTake().has_value());
    EXPECT_TRUE(fileExists(p.folder + "\\app.exe"));
    EXPECT_TRUE(fileExists(p.setupFolder + "\\unins000.dat"));
    EXPECT_TRUE(userKeyExists(p.regPath()));
}

}  // namespace
