// Running uninstallers for real: the test uninstaller (tests/programs/test_uninstaller.cpp)
// is installed into a folder of its own with a registration, run through runUninstall and
// made to behave like the uninstallers found in the wild.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/path.h"
#include "base/text.h"
#include "inventory/registry.h"
#include "residue/reg_backup.h"
#include "support/files.h"
#include "support/gui.h"
#include "support/registry_fixture.h"
#include "support/scoped_env.h"
#include "uninstall/launch.h"

using namespace regfix;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kRoot = "C:\\QlmTestLaunch";

bool writeFile(const std::string& path, std::string_view text) {
    HANDLE f = CreateFileW(u16(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(f);
    return ok;
}

std::string readFile(const std::string& path) {
    HANDLE f = CreateFileW(u16(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(f, buf, sizeof(buf), &n, nullptr) && n) out.append(buf, n);
    CloseHandle(f);
    return out;
}

bool waitForFile(const std::string& path, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (fileExists(path)) return true;
        Sleep(50);
    }
    return fileExists(path);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool keyOpens(std::uintptr_t root, const std::string& path, std::uint32_t view) {
    return regOpen(root, path, view).ok();
}

// "text" in double quotes. (Built by appending: GCC 12 misreads "\"" + string as an overlap.)
std::string quoted(const std::string& text) {
    std::string q(1, '"');
    q += text;
    q += '"';
    return q;
}

std::string appFolder(const std::string& name) { return kRoot + "\\" + name; }
std::string appKey(const std::string& name) { return uninstallKeyPath("QlmTestLaunch" + name); }
// The arguments that make the test uninstaller remove exactly this HKCU registration.
std::string keyArgs(const std::string& keyPath) { return "--key=" + quoted(keyPath) + " --root=hkcu --view=64"; }

// A program installed in C:\QlmTestLaunch\<name>: the test uninstaller copied in as
// uninst.exe and a registration under HKCU whose command runs it with `arguments`.
// Everything is removed again when the fixture ends.
class InstalledApp {
public:
    InstalledApp(const std::string& name, const std::string& arguments, std::string keyPath = {})
        : folder_(appFolder(name)), keyPath_(keyPath.empty() ? appKey(name) : std::move(keyPath)) {
        removeTree(folder_);
        CreateDirectoryW(u16(kRoot), nullptr);
        ok_ = CreateDirectoryW(u16(folder_), nullptr) &&
              CopyFileW(u16(QLM_TEST_UNINSTALLER), u16(uninstaller()), FALSE);
        entry_.Name = "QlmTest Launch " + name;
        entry_.UninstallString = quoted(uninstaller()) + (arguments.empty() ? "" : " " + arguments);
        entry_.InstallLocation = quoted(folder_ + "\\");
        entry_.KeyPath = keyPath_;
        entry_.Hive = kHiveCurrentUser;
        entry_.Wow64 = kView64;
        key_ = TempKey(kHiveCurrentUser, kView64, keyPath_,
                       {sz("DisplayName", entry_.Name), sz("UninstallString", entry_.UninstallString),
                        sz("InstallLocation", entry_.InstallLocation), sz("Publisher", "QlmTest")});
        ok_ = ok_ && key_.ok();
    }
    ~InstalledApp() {
        removeTree(folder_);
        RemoveDirectoryW(u16(kRoot));  // the last one out
    }

    bool ok() const { return ok_; }
    const Entry& entry() const { return entry_; }
    const std::string& folder() const { return folder_; }
    std::string file(const std::string& name) const { return folder_ + "\\" + name; }
    std::string uninstaller() const { return file("uninst.exe"); }
    bool registered() const { return keyOpens(kHiveCurrentUser, keyPath_, kView64); }

private:
    std::string folder_;
    std::string keyPath_;
    Entry entry_;
    TempKey key_;
    bool ok_ = false;
};

// Copies of the test uninstaller that --handover left in the temp folder.
void removeHandOverCopies() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return;
    const std::string dir = fromWide(temp, n);
    WIN32_FIND_DATAW fd;
    FindHandle find(FindFirstFileW(u16(dir + "qlm-uninst-*.exe"), &fd));
    if (!find) return;
    do DeleteFileW(u16(dir + fromWide(fd.cFileName)));
    while (FindNextFileW(find.get(), &fd));
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> out;
    WIN32_FIND_DATAW fd;
    FindHandle find(FindFirstFileW(u16(dir + "\\*"), &fd));
    if (!find) return out;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(fromWide(fd.cFileName));
    } while (FindNextFileW(find.get(), &fd));
    return out;
}

}  // namespace

TEST(RunUninstall, PlainUninstallerRemovesItsFilesAndRegistration) {
    InstalledApp app("Plain", "");
    ASSERT_TRUE(app.ok());
    ASSERT_TRUE(writeFile(app.file("app.exe"), "MZ"));
    ASSERT_TRUE(writeFile(app.file("app.ico"), "icon"));
    ASSERT_TRUE(writeFile(app.file("readme.txt"), "stays"));

    const auto start = Clock::now();
    const UninstallRun run = runUninstall(app.entry());
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.code, 0u);
    EXPECT_EQ(run.cleanup, 0);
    EXPECT_LT(secondsSince(start), 3.0);  // the registration was gone: no polling
    EXPECT_FALSE(app.registered());
    EXPECT_FALSE(fileExists(app.file("app.exe")));
    EXPECT_FALSE(fileExists(app.file("app.ico")));
    EXPECT_TRUE(fileExists(app.file("readme.txt")));
    EXPECT_TRUE(fileExists(app.uninstaller()));
}

// The registration outlives the uninstaller: after 5 seconds it is backed up and deleted,
// and the exit code comes back whatever it is.
TEST(RunUninstall, LeftRegistrationIsBackedUpThenDeleted) {
    InstalledApp app("Leaves", "--keep-registration --exit=3");
    ASSERT_TRUE(app.ok());
    const std::vector<std::string> before = filesIn(backupFolder());

    const auto start = Clock::now();
    const UninstallRun run = runUninstall(app.entry());
    const double took = secondsSince(start);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.code, 3u);
    EXPECT_EQ(run.cleanup, 1);
    EXPECT_GE(took, 4.8);
    EXPECT_LT(took, 15.0);
    EXPECT_FALSE(app.registered());

    std::vector<std::string> added;
    for (const std::string& f : filesIn(backupFolder()))
        if (std::find(before.begin(), before.end(), f) == before.end()) added.push_back(f);
    ASSERT_EQ(added.size(), 1u);
    const std::string backupFile = backupFolder() + "\\" + added[0];
    const std::string bytes = readFile(backupFile);
    DeleteFileW(u16(backupFile));
    // regedit's format: UTF-16LE text holding the key with its values.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                         static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    const std::string saved = utf16ToUtf8(units);
    EXPECT_NE(saved.find("[HKEY_CURRENT_USER\\" + app.entry().KeyPath + "]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("QlmTest Launch Leaves"), std::string::npos) << saved;
}

// The registration cannot be deleted (its parent refuses us): after the 5 seconds the
// answer is -1 and the key is still there, values and all.
TEST(RunUninstall, RegistrationThatCannotBeDeletedStays) {
    const std::string parent = "Software\\QlmTest\\Launch\\Locked";
    TempKey parentKey(kHiveCurrentUser, kView64, parent, {sz("Marker", "parent")});
    InstalledApp app("Locked", "--keep-registration", parent + "\\App");
    ASSERT_TRUE(parentKey.ok());
    ASSERT_TRUE(app.ok());
    DeniedKey denied(kHiveCurrentUser, kView64, parent);
    ASSERT_TRUE(denied.ok());
    ASSERT_TRUE(app.registered()) << "the registration itself must stay readable";

    const UninstallRun run = runUninstall(app.entry());
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.cleanup, -1);
    EXPECT_TRUE(app.registered());
    const RegOpenResult k = regOpen(kHiveCurrentUser, app.entry().KeyPath, kView64);
    ASSERT_TRUE(k.ok());
    EXPECT_EQ(regGetString(k.key.get(), "UninstallString"), app.entry().UninstallString);
}

TEST(RunUninstall, NothingToRunStartsNothing) {
    InstalledApp app("Nothing", "");
    ASSERT_TRUE(app.ok());
    const std::string marker = app.file("started.txt");
    const std::string commands[] = {
        "",
        "   ",
        "\"\" " + quoted(app.uninstaller()) + " --keep-registration --marker=" + marker,
        "\"\"",
    };
    for (const std::string& command : commands) {
        Entry e = app.entry();
        e.UninstallString = command;
        const UninstallRun run = runUninstall(e);
        EXPECT_FALSE(run.ok) << command;
        EXPECT_EQ(run.code, 0u) << command;
        EXPECT_EQ(run.cleanup, 0) << command;
    }
    Sleep(500);
    EXPECT_FALSE(fileExists(marker));
    EXPECT_TRUE(app.registered());
    EXPECT_TRUE(fileExists(app.uninstaller()));
}

// The shell reports a missing program in a box of its own (no SEE_MASK_FLAG_NO_UI), which
// the test closes the way a user would; the start fails with the error and the
// registration is left alone.
TEST(RunUninstall, MissingProgramFailsWithItsError) {
    InstalledApp app("Missing", "");
    ASSERT_TRUE(app.ok());
    // A missing folder may be reported either way.
    for (const std::string& program : {app.file("nope.exe"), app.file("gone\\uninst.exe")}) {
        Entry e = app.entry();
        e.UninstallString = quoted(program) + " /S";
        std::string boxText;
        std::thread user = answerBox(L"Error", IDOK, &boxText);
        const UninstallRun run = runUninstall(e);
        user.join();
        EXPECT_FALSE(run.ok) << program;
        EXPECT_TRUE(run.code == ERROR_FILE_NOT_FOUND || run.code == ERROR_PATH_NOT_FOUND) << run.code;
        EXPECT_EQ(run.cleanup, 0) << program;
        EXPECT_NE(boxText.find("not found"), std::string::npos) << boxText;
    }
    EXPECT_TRUE(app.registered());
}

// The uninstaller copies itself to the temp folder, starts the copy and exits at once; the
// copy works for a while, removes the registration and stays on a little (a "finished"
// page). The uninstall is over only when the copy has ended.
TEST(RunUninstall, WaitsForTheCopyAnUninstallerHandsOverTo) {
    const std::string marker = appFolder("HandOver") + "\\copy-done.txt";
    InstalledApp app("HandOver", "--handover --delay=1500 --linger=1000 --marker=" + quoted(marker) + " " +
                                     keyArgs(appKey("HandOver")));
    ASSERT_TRUE(app.ok());

    const auto start = Clock::now();
    const UninstallRun run = runUninstall(app.entry());
    const double took = secondsSince(start);
    const bool copyDone = fileExists(marker);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.code, 0u);
    EXPECT_EQ(run.cleanup, 0);
    EXPECT_TRUE(copyDone) << "runUninstall returned while the copy was still running";
    EXPECT_GE(took, 2.4);
    EXPECT_FALSE(app.registered());
    if (!copyDone) waitForFile(marker, 10000);
    Sleep(200);
    removeHandOverCopies();
}

// A program the uninstaller opens elsewhere (a browser showing a farewell page) is not
// waited for; here it is the one that removes the registration, a second later, so the
// registration poll also shows that it ends as soon as the key is gone.
TEST(RunUninstall, DoesNotWaitForAProgramOpenedElsewhere) {
    InstalledApp browser("Browser", "");
    ASSERT_TRUE(browser.ok());
    const std::string marker = browser.file("browser-done.txt");
    InstalledApp app("OpensBrowser", "");
    ASSERT_TRUE(app.ok());
    const std::string spawn = browser.uninstaller() + " --key=" + app.entry().KeyPath +
                              " --root=hkcu --view=64 --delay=1000 --linger=3000 --marker=" + marker;
    Entry e = app.entry();
    e.UninstallString = quoted(app.uninstaller()) + " --keep-registration " + quoted("--spawn=" + spawn);

    const auto start = Clock::now();
    const UninstallRun run = runUninstall(e);
    const double took = secondsSince(start);
    const bool browserDone = fileExists(marker);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.cleanup, 0);
    EXPECT_FALSE(browserDone) << "runUninstall waited for the browser";
    EXPECT_GE(took, 0.8);
    EXPECT_LT(took, 3.0);
    EXPECT_FALSE(app.registered());
    EXPECT_TRUE(waitForFile(marker, 10000));
    Sleep(200);
}

// The user keeps the uninstaller's window open: runUninstall has not returned until it is
// closed.
TEST(RunUninstall, WaitsWhileTheUninstallerWindowIsOpen) {
    InstalledApp app("Window", "");
    ASSERT_TRUE(app.ok());
    Entry e = app.entry();
    e.UninstallString = quoted(app.uninstaller()) + " --window " + keyArgs(appKey("Window"));

    std::atomic<bool> done{false};
    UninstallRun run;
    std::thread worker([&] {
        run = runUninstall(e);
        done = true;
    });
    HWND w = nullptr;
    for (int waited = 0; !w && waited < 20000; waited += 50) {
        w = FindWindowW(nullptr, L"Test Uninstaller");
        if (!w) Sleep(50);
    }
    Sleep(300);
    EXPECT_FALSE(done.load());
    if (w) PostMessageW(w, WM_CLOSE, 0, 0);
    worker.join();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.cleanup, 0);
    EXPECT_FALSE(app.registered());
}

namespace {

// Puts a file where the backup folder belongs for the fixture's lifetime, so no backup can
// be written; the real folder is moved aside and back.
class BlockedBackupFolder {
public:
    BlockedBackupFolder() : path_(backupFolder()), aside_(path_ + ".qlmtest-aside") {
        if (path_.empty()) return;
        CreateDirectoryW(u16(parentPath(path_)), nullptr);
        if (exists(path_) && !MoveFileW(u16(path_), u16(aside_))) return;
        ok_ = writeFile(path_, "not a folder");
    }
    ~BlockedBackupFolder() {
        if (path_.empty()) return;
        DeleteFileW(u16(path_));
        if (exists(aside_)) MoveFileW(u16(aside_), u16(path_));
    }
    BlockedBackupFolder(const BlockedBackupFolder&) = delete;
    BlockedBackupFolder& operator=(const BlockedBackupFolder&) = delete;
    bool ok() const { return ok_; }

private:
    // The backup folder, or whatever stands in its place.
    static bool exists(const std::string& p) { return GetFileAttributesW(u16(p)) != INVALID_FILE_ATTRIBUTES; }

    std::string path_;
    std::string aside_;
    bool ok_ = false;
};

Entry entryAt(std::uintptr_t root, std::uint32_t view, std::string keyPath) {
    Entry e;
    e.Name = "QlmTest Launch Delete";
    e.Hive = root;
    e.Wow64 = view;
    e.KeyPath = std::move(keyPath);
    return e;
}

}  // namespace

// A registration is deleted only after it was backed up: with nowhere to write the backup
// it stays, values and all.
TEST(DeleteEntry, RefusesWhenTheBackupCannotBeWritten) {
    const std::string path = "Software\\QlmTest\\Launch\\NoBackup\\App";
    TempKey key(kHiveCurrentUser, kView64, path, {sz("DisplayName", "QlmTest NoBackup")});
    TempKey child(kHiveCurrentUser, kView64, path + "\\Child", {dword("Kept", 1)});
    ASSERT_TRUE(key.ok() && child.ok());
    {
        BlockedBackupFolder blocked;
        ASSERT_TRUE(blocked.ok());
        EXPECT_FALSE(deleteEntry(entryAt(kHiveCurrentUser, kView64, path)));
    }
    EXPECT_TRUE(keyOpens(kHiveCurrentUser, path + "\\Child", kView64));
    const RegOpenResult k = regOpen(kHiveCurrentUser, path, kView64);
    ASSERT_TRUE(k.ok());
    EXPECT_EQ(regGetString(k.key.get(), "DisplayName"), "QlmTest NoBackup");
}

// Paths that do not name a subkey below a parent are refused before anything is read or
// deleted; the keys they point near keep everything.
TEST(DeleteEntry, MalformedKeyPathsTouchNothing) {
    const std::string keep = "Software\\QlmTest\\Launch\\Keep";
    TempKey solo(kHiveCurrentUser, kView64, "QlmTestLaunchSolo", {sz("v", "solo")});
    TempKey parent(kHiveCurrentUser, kView64, keep, {sz("v", "keep")});
    TempKey child(kHiveCurrentUser, kView64, keep + "\\Child", {sz("v", "child")});
    ASSERT_TRUE(solo.ok() && parent.ok() && child.ok());
    const std::string paths[] = {
        "QlmTestLaunchSolo",
        "\\QlmTestLaunchSolo",
        keep + "\\",
        keep + "\\\\",
        keep + "\\Child\\",
        keep + std::string("\\Child\0x", 8),
        "",
    };
    for (const std::string& p : paths) EXPECT_FALSE(deleteEntry(entryAt(kHiveCurrentUser, kView64, p))) << p;
    EXPECT_TRUE(keyOpens(kHiveCurrentUser, "QlmTestLaunchSolo", kView64));
    EXPECT_TRUE(keyOpens(kHiveCurrentUser, keep + "\\Child", kView64));
    const RegOpenResult k = regOpen(kHiveCurrentUser, keep, kView64);
    ASSERT_TRUE(k.ok());
    EXPECT_EQ(regGetString(k.key.get(), "v"), "keep");
}

// The machine's 32-bit registrations live apart from the 64-bit ones: deleting one leaves
// its namesake in the other view.
TEST(DeleteEntry, DeletesInTheEntrysViewOnly) {
    const std::string path = "Software\\QlmTest\\Launch\\Views\\App";
    TempKey in32(kHiveLocalMachine, kView32, path, {sz("v", "32")});
    TempKey in64(kHiveLocalMachine, kView64, path, {sz("v", "64")});
    ASSERT_TRUE(in32.ok() && in64.ok());
    EXPECT_TRUE(deleteEntry(entryAt(kHiveLocalMachine, kView32, path)));
    EXPECT_FALSE(keyOpens(kHiveLocalMachine, path, kView32));
    EXPECT_TRUE(keyOpens(kHiveLocalMachine, path, kView64));
}

TEST(StartFailedNote, UsesTheSystemsWords) {
    const std::string prefix = "卸载程序没能启动：";
    const std::string note = startFailedNote(ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(note.starts_with(prefix)) << note;
    EXPECT_GT(note.size(), prefix.size());
    EXPECT_FALSE(note.ends_with("\n") || note.ends_with(".") || note.ends_with(" ")) << note;
    EXPECT_EQ(startFailedNote(0xFFFFFFF0u), prefix + "错误代码 4294967280");
}
