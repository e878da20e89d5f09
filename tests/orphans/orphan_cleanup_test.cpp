// Cleaning invalid registrations in the real main window: the scan from the context-menu
// command, the notice or the question (answered like a user), the deletion behind the
// progress dialog with its backups, cancelling part-way, and the rescan's status note.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/program_list.h"
#include "base/text.h"
#include "orphans/orphan_cleanup.h"
#include "progress/progress_dialog.h"
#include "residue/reg_backup.h"
#include "support/files.h"
#include "support/flow.h"
#include "support/gui.h"
#include "support/registry_fixture.h"

using namespace regfix;
using namespace flow;

namespace {

// The test root, deleted with all its contents by SetUp and TearDown; every path in the
// registrations points inside it.
const std::string kRoot = "C:\\QlmOrphans";
// Every subkey this test registers starts with this prefix. SetUp and scanList use it to tell this
// test's keys and backups from everything else.
const std::string kKeyPrefix = "QlmOrph_";

// A key counts as registered only if it opens for reading under HKEY_CURRENT_USER; any failure,
// access denied included, counts as absent.
bool registered(const std::string& subkey) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u16(uninstallKeyPath(subkey)), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// The text of every backup file in the folder, lower-cased, with the files' names.
std::vector<std::pair<std::string, std::string>> backups() {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string dir = backupFolder();
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(u16(dir + "\\*.reg"), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        const std::string path = dir + "\\" + fromWide(fd.cFileName);
        HANDLE f = CreateFileW(u16(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) continue;
        // The byte size is halved and the file is read as UTF-16 code units, so an odd final byte
        // is left out. A file that cannot be opened is skipped.
        std::u16string text(GetFileSize(f, nullptr) / 2, u'\0');
        DWORD n = 0;
        ReadFile(f, text.data(), static_cast<DWORD>(text.size() * 2), &n, nullptr);
        CloseHandle(f);
        out.emplace_back(path, toLower(utf16ToUtf8(text)));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
}
bool backedUp(const std::string& subkey) {
    // Looks for the key's bracketed header line as .reg files write it; both sides are
    // lower-cased, so letter case in the backup does not matter.
    const std::string line = toLower("[HKEY_CURRENT_USER\\" + uninstallKeyPath(subkey) + "]");
    for (const auto& [path, text] : backups())
        if (text.find(line) != std::string::npos) return true;
    return false;
}

// Answers the next message box with this title like a user: waits until it shows its text,
// keeps the text, presses the button.
struct BoxAnswer {
    // Set by the helper thread after it has answered or given up; text is written before done is
    // set.
    std::atomic<bool> done{false};
    std::string text;  // read only after done
    std::thread thread;
};
void answer(BoxAnswer& a, std::wstring title, int button, int timeoutMs = 30000) {
    // The lambda captures a by reference, so a must outlive the thread; each caller joins before a
    // leaves scope.
    a.thread = std::thread([&a, title, button, timeoutMs] {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            // #32770 is the dialog class that message boxes use, and the box is found by its exact
            // title.
            if (HWND box = FindWindowW(L"#32770", title.c_str())) {
                // Keeps polling until the control with id 0xFFFF has text, so the question is read
                // only once the box shows it.
                const std::string text = getText(GetDlgItem(box, 0xFFFF));
                if (!text.empty()) {
                    a.text = text;
                    // The button id goes in the WM_COMMAND wparam, as a click would send it;
                    // posting does not wait for the box.
                    PostMessageW(box, WM_COMMAND, button, 0);
                    break;
                }
            }
            Sleep(10);
        }
        // Also set on time-out, so the main thread's wait ends either way, with text left empty.
        a.done = true;
    });
}

// A file where the backup folder should be, for the fixture's lifetime: no backup can be
// written. The real folder is moved aside and put back afterwards.
class BlockedBackups {
public:
    // Creates the parent folder if it is missing, then moves any existing backup folder aside. It
    // then puts an empty file at the folder's path, so neither the folder nor a file inside it can
    // be created.
    BlockedBackups() : folder_(backupFolder()), aside_(folder_ + ".qlmorph-aside") {
        CreateDirectoryW(u16(folder_.substr(0, folder_.rfind('\\'))), nullptr);
        moved_ = MoveFileW(u16(folder_), u16(aside_));
        // CREATE_NEW fails if something is still at the path, for example when the move failed;
        // ok_ then stays false and the test stops at its ASSERT.
        HANDLE h = CreateFileW(u16(folder_), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ok_ = h != INVALID_HANDLE_VALUE;
        if (ok_) CloseHandle(h);
    }
    BlockedBackups(const BlockedBackups&) = delete;
    BlockedBackups& operator=(const BlockedBackups&) = delete;
    // The blocking file goes first because the move back needs the path free; each undo runs only
    // if its own step succeeded.
    ~BlockedBackups() {
        if (ok_) DeleteFileW(u16(folder_));
        if (moved_) MoveFileW(u16(aside_), u16(folder_));
    }
    bool ok() const { return ok_; }

private:
    std::string folder_, aside_;
    bool moved_ = false;
    bool ok_ = false;
};

void pumpFor(int ms) {
    // A condition that never holds makes pumpUntil run the message loop for the full ms.
    pumpUntil([] { return false; }, ms);
}

class OrphanCleanup : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testMainWindow(), nullptr);
        // Clears anything an earlier run left, so the CreateDirectoryW that follows must succeed.
        removeTree(kRoot);
        ASSERT_TRUE(CreateDirectoryW(u16(kRoot), nullptr));
        // Cleared so that a note from an earlier test cannot satisfy the waits for 已清理.
        statusNote.clear();
        // Backups of this test's keys from earlier runs would prove nothing.
        for (const auto& [path, text] : backups())
            if (text.find(toLower(kKeyPrefix)) != std::string::npos) DeleteFileW(u16(path));
    }
    void TearDown() override {
        // Releases the registered keys before the folders they pointed to are removed.
        keys_.clear();
        removeTree(kRoot);
    }

    void add(const std::string& name, const std::vector<Value>& values) {
        // DisplayName always comes first, followed by the given values.
        std::vector<Value> all{sz("DisplayName", name)};
        all.insert(all.end(), values.begin(), values.end());
        keys_.push_back(registerProgram(kHiveCurrentUser, kView64, subkey(name), all));
        ASSERT_TRUE(keys_.back().ok()) << name;
    }
    static std::string subkey(const std::string& name) {
        std::string s = kKeyPrefix + name;
        // Spaces become underscores, so subkey("QlmOrph Gone 1") is QlmOrph_QlmOrph_Gone_1.
        std::replace(s.begin(), s.end(), ' ', '_');
        return s;
    }
    // A program whose folder and uninstaller are both gone.
    void addOrphan(const std::string& name) {
        // A quoted uninstaller path followed by a switch, in a folder under kRoot that is never
        // made; InstallLocation names that same missing folder.
        add(name, {sz("UninstallString", "\"" + kRoot + "\\Gone " + name + "\\unins000.exe\" /S"),
                   sz("InstallLocation", kRoot + "\\Gone " + name)});
    }
    // A folder of the test root, made.
    std::string folder(const std::string& name) {
        const std::string dir = kRoot + "\\" + name;
        // EXPECT rather than ASSERT, because the function returns a value.
        EXPECT_TRUE(CreateDirectoryW(u16(dir), nullptr)) << dir;
        return dir;
    }

    // A real scan, then the list narrowed to this test's registrations, so that whatever
    // else the prefix holds does not join the question.
    void scanList() {
        startScan();
        ASSERT_TRUE(pumpUntil([] { return !scanning; }));
        // Keeps only entries whose key path holds the prefix. The count must then equal keys_,
        // which shows that the scan found every registration.
        std::erase_if(allEntries, [](const EntryPtr& e) { return e->KeyPath.find(kKeyPrefix) == std::string::npos; });
        ASSERT_EQ(allEntries.size(), keys_.size());
    }
    // The context menu's "扫描无效项目…".
    void command() { SendMessageW(hwndMain, WM_COMMAND, MAKEWPARAM(cmdScanOrphans, 0), 0); }

    // The names of the orphans in list order.
    std::vector<std::string> inListOrder(const std::vector<std::string>& names) const {
        std::vector<std::string> out;
        // Follows the order of allEntries, so the names come out in the order the question lists
        // them.
        for (const EntryPtr& e : allEntries)
            if (std::find(names.begin(), names.end(), e->Name) != names.end()) out.push_back(e->Name);
        return out;
    }

    // Scans, declines the question and checks that nothing happened; gives the question.
    std::string declined() {
        // Takes a snapshot of the list and the status, so the test can show that a decline leaves
        // both unchanged.
        const EntryList before = allEntries;
        const std::string status = getText(hwndStatus);
        BoxAnswer a;
        // The answering thread starts before the command, so it is already searching when the box
        // appears.
        answer(a, L"清理无效项目", IDNO);
        command();
        EXPECT_TRUE(pumpUntil([&] { return a.done.load(); }, 30000));
        a.thread.join();
        // Waits for the box to close, then pumps a little longer so that anything the command
        // queued after the answer has time to happen.
        EXPECT_TRUE(pumpUntil([] { return !FindWindowW(L"#32770", L"清理无效项目"); }));
        pumpFor(300);
        EXPECT_FALSE(scanning);
        EXPECT_EQ(allEntries, before);  // not rescanned
        EXPECT_EQ(getText(hwndStatus), status);
        // No progress dialog exists; it is looked up by its window class.
        EXPECT_EQ(FindWindowW(L"QuillmoreProgressDlg", nullptr), nullptr);
        for (const EntryPtr& e : allEntries) EXPECT_TRUE(registered(subkey(e->Name))) << e->Name;
        for (const EntryPtr& e : allEntries) EXPECT_FALSE(backedUp(subkey(e->Name))) << e->Name;
        return a.text;
    }

    // Scans, confirms, and pumps until the rescan after the deletion shows its note.
    std::string confirmed() {
        BoxAnswer a;
        answer(a, L"清理无效项目", IDYES);
        command();
        // The 已清理 note appears only after the rescan that follows the deletion. This one wait
        // therefore covers the question, the deletion and the rescan, and 60 s leaves room for the
        // progress dialog.
        const bool over = pumpUntil([] { return getText(hwndStatus).find("已清理") != std::string::npos; }, 60000);
        a.thread.join();
        EXPECT_TRUE(over) << getText(hwndStatus);
        return a.text;
    }

    std::vector<TempKey> keys_;
};

// Rebuilds the expected question: the count, one bullet per named orphan and, above eight, a line
// for the rest. For a total of 9 with eight names, that line reads …还有 1 项.
std::string question(const std::vector<std::string>& names, int total) {
    std::string q = "发现 " + std::to_string(total) + " 个无效项目：安装目录和卸载程序都已不存在。\n\n";
    for (const std::string& n : names) q += "• " + n + "\n";
    if (total > 8) q += "…还有 " + std::to_string(total - 8) + " 项\n";
    return q + "\n删除这些注册表记录吗？\n（只删记录，不碰任何文件；可能需要管理员权限）";
}

}  // namespace

TEST_F(OrphanCleanup, NoneFoundSaysSoAndChangesNothing) {
    const std::string live = folder("Live");
    writeFile(live + "\\unins000.exe");
    // Three kept registrations: an existing folder with a missing uninstaller, an existing
    // uninstaller with no folder value, and an MsiExec command with a missing folder.
    add("QlmOrph Live Folder", {sz("UninstallString", kRoot + "\\Gone\\unins.exe"), sz("InstallLocation", live)});
    add("QlmOrph Live Uninstaller", {sz("UninstallString", "\"" + live + "\\unins000.exe\" /S")});
    add("QlmOrph Installer", {sz("UninstallString", "MsiExec.exe /X{0D5B7A1C-0000-4000-8000-00000000ABCD}"),
                              sz("InstallLocation", kRoot + "\\Gone")});
    scanList();
    const EntryList before = allEntries;
    BoxAnswer a;
    // With no orphans, the command shows a different box titled 扫描完成 instead of the question.
    answer(a, L"扫描完成", IDOK);
    command();
    ASSERT_TRUE(pumpUntil([&] { return a.done.load(); }, 30000));
    a.thread.join();
    EXPECT_EQ(a.text, "没有发现无效项目。\n\n安装目录还在、或者卸载程序还在的，都算有效。");
    EXPECT_TRUE(pumpUntil([] { return !FindWindowW(L"#32770", L"扫描完成"); }));
    pumpFor(300);
    EXPECT_FALSE(scanning);
    // The list was not rescanned.
    EXPECT_EQ(allEntries, before);
    for (const EntryPtr& e : before) EXPECT_TRUE(registered(subkey(e->Name))) << e->Name;
}

TEST_F(OrphanCleanup, EightOrphansAreAllNamedAndDecliningChangesNothing) {
    std::vector<std::string> names;
    // Exactly eight orphans: all are named and there is no remainder line.
    for (int i = 1; i <= 8; ++i) names.push_back("QlmOrph Gone " + std::to_string(i));
    for (const std::string& n : names) addOrphan(n);
    const std::string live = folder("Live");
    // One live program, so the question lists only the orphans.
    add("QlmOrph Live", {sz("UninstallString", kRoot + "\\Gone\\unins.exe"), sz("InstallLocation", live)});
    scanList();
    EXPECT_EQ(declined(), question(inListOrder(names), 8));
}

TEST_F(OrphanCleanup, NineOrphansNameEightAndCountTheRest) {
    std::vector<std::string> names;
    for (int i = 1; i <= 9; ++i) names.push_back("QlmOrph Gone " + std::to_string(i));
    for (const std::string& n : names) addOrphan(n);
    scanList();
    std::vector<std::string> shown = inListOrder(names);
    // Only the first eight in list order are named; the ninth is counted in the remainder line.
    shown.resize(8);
    EXPECT_EQ(declined(), question(shown, 9));
}

TEST_F(OrphanCleanup, ConfirmedDeletionRemovesExactlyTheOrphansAfterBackingThemUp) {
    // A rundll32 command whose dll path points into PerUser, where tool.dll is never created.
    const std::string rundll = "C:\\windows\\system32\\rundll32.exe \"" + kRoot + "\\PerUser\\tool.dll\",Uninstall";
    // Live programs, each kept by a different sign of life.
    const std::string live = folder("Live");
    writeFile(live + "\\unins000.exe");
    const std::string quoted = folder("Quoted");
    const std::string perUser = folder("PerUser");
    writeFile(perUser + "\\tool.exe");
    add("QlmOrph Live Folder", {sz("UninstallString", kRoot + "\\Gone\\unins.exe"), sz("InstallLocation", live)});
    add("QlmOrph Live Uninstaller", {sz("UninstallString", "\"" + live + "\\unins000.exe\" /S")});
    // A quoted InstallLocation still counts as the existing folder.
    add("QlmOrph Live Quoted Folder",
        {sz("UninstallString", kRoot + "\\Gone\\unins.exe"), sz("InstallLocation", "\"" + quoted + "\"")});
    // With only a rundll32 command, the existing file named by DisplayIcon, index ,0 included,
    // keeps this one.
    add("QlmOrph Live Per User", {sz("UninstallString", rundll), sz("DisplayIcon", perUser + "\\tool.exe,0")});
    add("QlmOrph Live Installer", {sz("UninstallString", "MsiExec.exe /X{0D5B7A1C-0000-4000-8000-00000000ABCD}")});
    // Orphans.
    addOrphan("QlmOrph Gone");
    add("QlmOrph Gone No Folder", {sz("UninstallString", "\"" + kRoot + "\\Gone\\unins000.exe\"")});
    add("QlmOrph Gone Rundll", {sz("UninstallString", rundll)});
    add("QlmOrph Gone Rundll Icon", {sz("UninstallString", rundll), sz("DisplayIcon", perUser + "\\gone.exe,0")});
    // An orphan although its icon file exists: when InstallLocation is given and missing, the icon
    // does not keep it, unlike Live Per User.
    add("QlmOrph Gone Rundll Folder",
        {sz("UninstallString", rundll), sz("InstallLocation", kRoot + "\\Gone"), sz("DisplayIcon", perUser + "\\tool.exe")});
    const std::vector<std::string> orphans{"QlmOrph Gone", "QlmOrph Gone No Folder", "QlmOrph Gone Rundll",
                                           "QlmOrph Gone Rundll Icon", "QlmOrph Gone Rundll Folder"};
    scanList();
    std::vector<std::string> all;
    for (const EntryPtr& e : allEntries) all.push_back(e->Name);

    EXPECT_EQ(confirmed(), question(inListOrder(orphans), 5));
    for (const std::string& n : all) {
        const bool orphan = std::find(orphans.begin(), orphans.end(), n) != orphans.end();
        // Each name is registered exactly when it is not an orphan, and backed up exactly when it
        // is.
        EXPECT_EQ(registered(subkey(n)), !orphan) << n;
        EXPECT_EQ(backedUp(subkey(n)), orphan) << n;
    }
    // No file was touched.
    EXPECT_TRUE(fileExists(live + "\\unins000.exe"));
    EXPECT_TRUE(fileExists(perUser + "\\tool.exe"));
    EXPECT_TRUE(dirExists(quoted));
    const std::string status = getText(hwndStatus);
    // ends_with, because the status may hold other text before the note.
    EXPECT_TRUE(status.ends_with("已清理 5 条无效记录")) << status;
}

TEST_F(OrphanCleanup, RegistrationThatCannotBeBackedUpStaysAndCountsAsFailed) {
    addOrphan("QlmOrph Gone A");
    addOrphan("QlmOrph Gone Locked");
    addOrphan("QlmOrph Gone Z");
    scanList();
    {
        // The key's access is denied while locked is in scope, and confirmed() runs entirely
        // inside that scope.
        DeniedKey locked(kHiveCurrentUser, kView64, uninstallKeyPath(subkey("QlmOrph Gone Locked")));
        ASSERT_TRUE(locked.ok());
        confirmed();
    }
    const std::string status = getText(hwndStatus);
    // The key that could not be backed up is not deleted and counts as a failure: 2 cleaned, 1
    // failed.
    EXPECT_TRUE(status.ends_with("已清理 2 条无效记录，1 条失败（可能需要管理员权限）")) << status;
    EXPECT_FALSE(registered(subkey("QlmOrph Gone A")));
    EXPECT_FALSE(registered(subkey("QlmOrph Gone Z")));
    // With its access list back, the key that could not be saved opens: it was left alone.
    EXPECT_TRUE(registered(subkey("QlmOrph Gone Locked")));
    EXPECT_FALSE(backedUp(subkey("QlmOrph Gone Locked")));
}

TEST_F(OrphanCleanup, RegistrationsAreKeptWhenNoBackupCanBeWritten) {
    addOrphan("QlmOrph Gone A");
    addOrphan("QlmOrph Gone B");
    scanList();
    {
        // With no backup possible, no registration is deleted and each counts as failed.
        BlockedBackups blocked;
        ASSERT_TRUE(blocked.ok());
        confirmed();
    }
    const std::string status = getText(hwndStatus);
    EXPECT_TRUE(status.ends_with("已清理 0 条无效记录，2 条失败（可能需要管理员权限）")) << status;
    EXPECT_TRUE(registered(subkey("QlmOrph Gone A")));
    EXPECT_TRUE(registered(subkey("QlmOrph Gone B")));
}

TEST_F(OrphanCleanup, CancelStopsPartWay) {
    // Sixty orphans, so the deletion lasts long enough to be cancelled part-way.
    constexpr int n = 60;
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "QlmOrph Gone %02d", i);
        addOrphan(name);
    }
    scanList();
    // The user presses Cancel once a few registrations have gone.
    std::atomic<bool> pressed{false};
    std::thread canceller([&pressed] {
        for (int waited = 0; waited < 60000; waited += 5) {
            HWND dlg = FindWindowW(L"QuillmoreProgressDlg", nullptr);
            std::int64_t done = 0;
            {
                // jobProgress.done is shared with the deletion job and is read under its mutex.
                std::lock_guard lock(jobProgress.mu);
                done = jobProgress.done;
            }
            // Cancel is clicked only once the dialog exists and at least three deletions are
            // counted, so some keys, but not all, have gone.
            if (dlg && done >= 3) {
                // Built as a button click: the id and BN_CLICKED in wparam, and the button's
                // handle in lparam.
                PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(idProgressCancel, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(dlg, idProgressCancel)));
                pressed = true;
                return;
            }
            Sleep(5);
        }
    });
    // confirmed() still waits for the 已清理 note, since a rescan also follows a cancel.
    confirmed();
    canceller.join();
    ASSERT_TRUE(pressed);
    int gone = 0;
    for (const EntryPtr& e : allEntries)
        if (e->KeyPath.find(kKeyPrefix) != std::string::npos) ++gone;  // still listed after the rescan
    int deleted = 0;
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "QlmOrph Gone %02d", i);
        if (!registered(subkey(name))) {
            ++deleted;
            // Each key that went also has a backup.
            EXPECT_TRUE(backedUp(subkey(name))) << name;
        }
    }
    EXPECT_GE(deleted, 3);
    EXPECT_LT(deleted, n);
    // The rescan lists exactly the keys that remain.
    EXPECT_EQ(gone, n - deleted);
    const std::string status = getText(hwndStatus);
    // The note counts only the deletions done and ends with the cancelled marker.
    EXPECT_TRUE(status.ends_with("已清理 " + std::to_string(deleted) + " 条无效记录（已取消）")) << status;
}
