// Removing residue for real: keys in the test prefix's registry, files in a sandbox folder,
// the Recycle Bin in $XDG_DATA_HOME/Trash (set by tools/with-wine.sh). Every refusal is
// checked by what is still there afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "base/path.h"
#include "base/text.h"
#include "progress/progress_dialog.h"
#include "residue/item.h"
#include "residue/reg_backup.h"
#include "residue/removal.h"
#include "support/files.h"
#include "support/gui.h"
#include "support/registry_fixture.h"

using namespace regfix;

namespace {

// Every key these tests create sits under this branch of the current user's hive, or under the
// same path in the machine hive, so one fixture key in the per-user tree holds all the per-user
// leftovers.
const std::string kKeyBase = "Software\\QlmRemovalTest";
// Progress texts are compared by exact equality with this prefix plus the key path, and the UI
// helper searches the status line for it, so both depend on the exact wording the removal reports.
constexpr const char* kDeletingKey = "正在删除注册表项：";
// Prefix of the progress text for a file moved to the Recycle Bin; the file-pass UI test waits for
// it before pressing Cancel.
constexpr const char* kRecycling = "正在移到回收站：";

// True for files, folders and folder links alike; a link counts as present even while its target
// is gone.
bool exists(const std::string& path) { return GetFileAttributesW(u16(path)) != INVALID_FILE_ATTRIBUTES; }

// Opens read-only in the given view, so a 32-bit key and its 64-bit namesake are checked apart;
// any open failure, not only a missing key, reads as absent.
bool keyPresent(std::uintptr_t root, const std::string& path, std::uint32_t view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(rootHandle(root), u16(path), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A folder tree of the test's own under the temp folder, removed again afterwards.
class Sandbox {
public:
    // The constructor first wipes what an earlier run may have left, so each test starts from an
    // empty tree; tests in a loop reuse one name because the destructor clears it again at each
    // iteration's end.
    explicit Sandbox(const std::string& name) : root_(tempFolder() + "\\qlm-removal\\" + name) {
        removeTree(root_);
        makeDirs(root_);
    }
    ~Sandbox() { removeTree(root_); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "\\" + rel; }
    // Creates the file (and its folders) with a little content; returns its full path.
    std::string file(const std::string& rel) const {
        const std::string p = path(rel);
        makeDirs(parentPath(p));
        // CREATE_ALWAYS truncates an existing file; failures are not reported, so the returned
        // path may name nothing, and the callers' existence checks catch that.
        HANDLE h = CreateFileW(u16(p), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            // The content is the relative name itself, which gives each file a nonzero size
            // without any extra data.
            WriteFile(h, rel.data(), static_cast<DWORD>(rel.size()), &written, nullptr);
            CloseHandle(h);
        }
        return p;
    }
    std::string dir(const std::string& rel) const {
        const std::string p = path(rel);
        makeDirs(p);
        return p;
    }

private:
    // Builds the chain top down: recursion reaches the first folder that exists, then creates each
    // level on the way back. The length check stops at a drive root, for example "C:\" with its 3
    // characters.
    static void makeDirs(const std::string& p) {
        if (p.size() <= 3 || exists(p)) return;
        makeDirs(parentPath(p));
        CreateDirectoryW(u16(p), nullptr);
    }
    std::string root_;
};

// Names only, sorted, without "." and ".."; a missing folder gives an empty list, so "before" and
// "after" listings compare cleanly even when no backup folder exists yet.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(u16(folder + "\\*"), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = fromWide(fd.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// Reads a .reg file written as UTF-16LE: the loop starts at byte 2 to skip the byte-order mark and
// joins each byte pair low byte first, so FF FE 5B 00 gives "[". A final odd byte is dropped.
std::string readRegText(const std::string& path) {
    std::string out;
    HANDLE h = CreateFileW(u16(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    std::vector<std::uint8_t> b;
    // Reads 64 KiB at a time until ReadFile returns 0 bytes, so a backup of any size is read
    // whole.
    BYTE buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) b.insert(b.end(), buf, buf + got);
    CloseHandle(h);
    std::u16string u;
    for (std::size_t i = 2; i + 1 < b.size(); i += 2) u.push_back(static_cast<char16_t>(b[i] | b[i + 1] << 8));
    return utf16ToUtf8(u);
}

// Backup files written since the list `before` was taken.
std::vector<std::string> newBackups(const std::vector<std::string>& before) {
    std::vector<std::string> added;
    // Matching is by name against the earlier listing, while the result carries full paths ready
    // for readRegText.
    for (const std::string& f : filesIn(backupFolder()))
        if (std::find(before.begin(), before.end(), f) == before.end()) added.push_back(backupFolder() + "\\" + f);
    return added;
}

// The sandboxed Recycle Bin's folder of records, one per moved item.
std::string trashInfo() {
    // Under Wine, drive Z: shows the Unix root, so "/tmp/x" becomes "Z:\tmp\x\Trash\info". An
    // unset variable gives an empty string, which the file-order test asserts against before
    // relying on it.
    std::string unix = getEnv("XDG_DATA_HOME");
    std::replace(unix.begin(), unix.end(), '/', '\\');
    return unix.empty() ? std::string() : "Z:" + unix + "\\Trash\\info";
}

// The original places (Unix paths) of the items moved to the Recycle Bin since the list of
// records `before` was taken.
std::vector<std::string> trashedSince(const std::vector<std::string>& before) {
    std::vector<std::string> places;
    // Each record in the info folder describes one trashed item; records already in `before` are
    // skipped, so trash left by earlier runs does not count.
    for (const std::string& name : filesIn(trashInfo())) {
        if (std::find(before.begin(), before.end(), name) != before.end()) continue;
        std::string text;
        HANDLE h = CreateFileW(u16(trashInfo() + "\\" + name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        char buf[4096];
        DWORD got = 0;
        while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
        CloseHandle(h);
        // The record's "Path=" line holds the original place. Without a following newline, find
        // gives npos, the length wraps to a huge value and substr simply takes the rest of the
        // text.
        const std::size_t at = text.find("Path=");
        if (at != std::string::npos) places.push_back(text.substr(at + 5, text.find('\n', at) - at - 5));
    }
    // Sorting puts each folder ahead of its contents, for example ".../Tool" before
    // ".../Tool/a.txt", which the order test relies on when it checks the ends.
    std::sort(places.begin(), places.end());
    return places;
}

// The label follows the hive and view: any current-user key is "HKCU" whatever its view, a machine
// key in the 32-bit view is "HKLM(32)", and any other machine key is "HKLM".
ResidueItemPtr keyItem(std::uintptr_t hive, std::uint32_t view, const std::string& path) {
    return makeKeyItem(hive == kHiveCurrentUser ? "HKCU" : view == kView32 ? "HKLM(32)" : "HKLM", hive, view, path);
}

// Holds a file open without FILE_SHARE_DELETE, as a running program holds its files.
class HeldFile {
public:
    explicit HeldFile(const std::string& path)
        : h_(CreateFileW(u16(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~HeldFile() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// Makes `link` a symbolic link to the existing folder `target`. Wine's CreateSymbolicLinkW
// does nothing, so there a Unix link is made with ln, which Wine reports as a folder link
// (FILE_ATTRIBUTE_REPARSE_POINT), the way Windows reports links and junctions.
// Runs a Unix program on Unix paths of Windows paths (Wine only); false elsewhere.
bool runOnUnixPaths(const std::string& program, const std::vector<std::string>& paths) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    // wine_get_unix_file_name is looked up by name in kernel32, so a null result means the process
    // is not running under Wine, and the function returns false without starting anything.
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return false;
    // Wine splits the command line the Windows way: double quotes group.
    std::string cmd = program;
    for (const std::string& p : paths) {
        // The returned Unix name is a heap buffer owned by the caller, freed at once after it has
        // been quoted into the command.
        char* u = unixName(u16(p));
        if (!u) return false;
        cmd += std::string(" \"") + u + "\"";
        HeapFree(GetProcessHeap(), 0, u);
    }
    // CreateProcessW may write into its command-line buffer, so the command is copied into a
    // modifiable wide string first.
    std::wstring wcmd = static_cast<const wchar_t*>(u16(cmd));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The process is not waited for; both handles are closed at once, and callers poll the file
    // system for the result instead.
    if (!CreateProcessW(nullptr, wcmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

bool isFolderLink(const std::string& path) {
    const DWORD attrs = GetFileAttributesW(u16(path));
    // The reparse-point bit is what marks both Windows links and, under Wine, Unix symlinks, so
    // one check serves both platforms.
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Makes `link` a symbolic link to the existing folder `target`. Wine's CreateSymbolicLinkW
// does nothing, so there a Unix link is made with ln, which Wine reports as a folder link
// (FILE_ATTRIBUTE_REPARSE_POINT), the way Windows reports links and junctions.
bool makeFolderLink(const std::string& link, const std::string& target) {
    // Success from the API alone is not trusted: the attribute check is what proves a link was
    // really made.
    if (CreateSymbolicLinkW(u16(link), u16(target), SYMBOLIC_LINK_FLAG_DIRECTORY) && isFolderLink(link)) return true;
    // Arguments go target first, then link name, the order ln -s expects.
    if (!runOnUnixPaths("/bin/ln -s", {target, link})) return false;
    // A Unix process gives Wine no handle to wait on: wait for the link instead.
    for (int waited = 0; waited < 5000 && !isFolderLink(link); waited += 10) Sleep(10);
    return isFolderLink(link);
}

// Removes a folder link itself, never what it points to. (Wine's RemoveDirectoryW on a
// Unix link removes the empty folder it points to, so there the link goes with rm.)
void removeFolderLink(const std::string& link) {
    // The rm route is taken whenever Wine is detected; RemoveDirectoryW is only reached when
    // runOnUnixPaths returns false, as it does outside Wine.
    if (runOnUnixPaths("/bin/rm", {link})) {
        for (int waited = 0; waited < 5000 && exists(link); waited += 10) Sleep(10);
        return;
    }
    RemoveDirectoryW(u16(link));
}

// Each test gets a fresh fixture key under the current user, so TempKeys made below can nest
// beneath kKeyBase.
class Removal : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = TempKey(kHiveCurrentUser, kView64, kKeyBase, {});
        ASSERT_TRUE(base_.ok());
        // Several tests compare backup-folder listings taken before and after a run; an empty
        // folder path would make those checks meaningless.
        ASSERT_FALSE(backupFolder().empty());
    }
    TempKey base_;
};

}  // namespace

// Nothing may be removed when no item is ticked, and no backup or progress work may happen either.
TEST_F(Removal, NothingCheckedTouchesNothing) {
    Sandbox box("NothingChecked");
    const std::string a = box.file("Tool\\a.txt");
    TempKey key(kHiveCurrentUser, kView64, kKeyBase + "\\Tool", {sz("v", "1")});
    ASSERT_TRUE(key.ok());
    const ResidueList items = {keyItem(kHiveCurrentUser, kView64, key.path()), makeFileItem(a)};
    const std::vector<std::string> backupsBefore = filesIn(backupFolder());
    for (const std::vector<bool>& checked :
         {std::vector<bool>{false, false}, std::vector<bool>{}, std::vector<bool>{false}}) {
        int calls = 0;
        const RemovalCounts c = applyResidue(
            nullptr, items, checked, "Nothing", [&](std::int64_t, std::int64_t, std::string_view) { ++calls; },
            [&] {
                ++calls;
                return false;
            });
        EXPECT_EQ(c.done, 0);
        EXPECT_EQ(c.failed, 0);
        // Neither the progress callable nor the cancel callable may be called at all when there is
        // nothing to do.
        EXPECT_EQ(calls, 0);
    }
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(keyPresent(kHiveCurrentUser, key.path(), kView64));
    EXPECT_TRUE(newBackups(backupsBefore).empty()) << "the registry was read for a backup";
}

// Each path below is malformed in a different way; none may reach the registry, and none may cause
// a backup.
TEST_F(Removal, KeyPathsThatCannotNameOneKeyFailWithoutTouchingTheRegistry) {
    TempKey top(kHiveCurrentUser, kView64, "QlmRemovalTopLevel", {sz("v", "top")});
    TempKey vendor(kHiveCurrentUser, kView64, kKeyBase + "\\Vendor", {sz("v", "vendor")});
    TempKey inside(kHiveCurrentUser, kView64, kKeyBase + "\\Vendor\\Product", {sz("v", "product")});
    ASSERT_TRUE(top.ok() && vendor.ok() && inside.ok());
    const std::vector<std::string> bad = {
        "QlmRemovalTopLevel",          // no backslash: the key directly under the root
        "\\QlmRemovalTopLevel",        // only a leading one
        kKeyBase + "\\Vendor\\",       // nothing after the last: the parent would be emptied
        kKeyBase + "\\Vendor\\Product" + std::string(1, '\0') + "x",  // a NUL: no name at all to the system
    };
    // deleteRegPath itself returns false for every malformed path, before any key is touched.
    for (const std::string& p : bad) EXPECT_FALSE(deleteRegPath(kHiveCurrentUser, p, kView64)) << p;

    ResidueList items;
    for (const std::string& p : bad) items.push_back(keyItem(kHiveCurrentUser, kView64, p));
    const std::vector<std::string> backupsBefore = filesIn(backupFolder());
    std::vector<std::string> texts;
    const RemovalCounts c = applyResidue(
        nullptr, items, std::vector<bool>(items.size(), true), "Bad Paths",
        [&](std::int64_t, std::int64_t, std::string_view text) { texts.emplace_back(text); }, nullptr);
    EXPECT_EQ(c.done, 0);
    EXPECT_EQ(c.failed, static_cast<int>(bad.size()));
    // Even a refused key gets its progress step, and the first text is the key prefix followed by
    // the raw path.
    ASSERT_EQ(texts.size(), bad.size()) << "each key still reports its step";
    EXPECT_EQ(texts[0], std::string(kDeletingKey) + bad[0]);
    EXPECT_TRUE(newBackups(backupsBefore).empty()) << "the registry was read for a backup";

    EXPECT_TRUE(keyPresent(kHiveCurrentUser, "QlmRemovalTopLevel", kView64));
    EXPECT_TRUE(keyPresent(kHiveCurrentUser, kKeyBase + "\\Vendor\\Product", kView64));
    // The Vendor key must still hold its one value, so the trailing-backslash path did not empty
    // it.
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u16(kKeyBase + "\\Vendor"), 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    EXPECT_EQ(values, 1u) << "the vendor key was emptied";
}

// Under HKLM the 32-bit and 64-bit views are separate trees; both get a Tool key, and only the
// 32-bit one carries nested subkeys.
TEST_F(Removal, DeleteRegPathRemovesTheWholeKeyInItsOwnViewOnly) {
    TempKey base64(kHiveLocalMachine, kView64, kKeyBase, {});
    TempKey base32(kHiveLocalMachine, kView32, kKeyBase, {});
    TempKey in64(kHiveLocalMachine, kView64, kKeyBase + "\\Tool", {sz("v", "64")});
    TempKey in32(kHiveLocalMachine, kView32, kKeyBase + "\\Tool", {sz("v", "32")});
    TempKey deep32(kHiveLocalMachine, kView32, kKeyBase + "\\Tool\\Sub\\Deeper", {sz("v", "deep")});
    ASSERT_TRUE(base64.ok() && base32.ok() && in64.ok() && in32.ok() && deep32.ok());
    // Deleting the 32-bit Tool takes Sub\Deeper with it while the 64-bit Tool stays; a second
    // delete, or a path whose parent is missing, returns false.
    EXPECT_TRUE(deleteRegPath(kHiveLocalMachine, kKeyBase + "\\Tool", kView32));
    EXPECT_FALSE(keyPresent(kHiveLocalMachine, kKeyBase + "\\Tool", kView32));
    EXPECT_TRUE(keyPresent(kHiveLocalMachine, kKeyBase + "\\Tool", kView64));
    EXPECT_FALSE(deleteRegPath(kHiveLocalMachine, kKeyBase + "\\Tool", kView32)) << "already gone";
    EXPECT_FALSE(deleteRegPath(kHiveLocalMachine, kKeyBase + "\\Missing\\Tool", kView64)) << "no parent";
}

// One key and two files in nested folders show the order of the passes: key first, then files in
// list order, then the folders they emptied, deepest first.
TEST_F(Removal, KeysThenFilesThenFoldersDeepestFirst) {
    Sandbox box("Order");
    const std::string tool = box.dir("Apps\\Tool");
    const std::string a = box.file("Apps\\Tool\\a.txt");
    const std::string b = box.file("Apps\\Tool\\bin\\b.dll");
    const std::string bin = box.path("Apps\\Tool\\bin");
    TempKey key(kHiveCurrentUser, kView64, kKeyBase + "\\Tool", {sz("v", "1")});
    ASSERT_TRUE(key.ok());
    ASSERT_FALSE(trashInfo().empty()) << "XDG_DATA_HOME is not set: run through tools/with-wine.sh";
    const std::vector<std::string> trashBefore = filesIn(trashInfo());

    // What exists at each call the removal makes: key, a.txt, b.dll, bin, Tool.
    std::vector<std::string> timeline;
    // Five letters give a snapshot: K key, a and b the files, B bin, T Tool, with "-" for anything
    // gone.
    auto state = [&] {
        std::string s;
        s += keyPresent(kHiveCurrentUser, key.path(), kView64) ? 'K' : '-';
        s += exists(a) ? 'a' : '-';
        s += exists(b) ? 'b' : '-';
        s += exists(bin) ? 'B' : '-';
        s += exists(tool) ? 'T' : '-';
        return s;
    };
    // The key is listed last, yet it is removed first, so the registry pass runs before the file
    // pass whatever the list order.
    const ResidueList items = {makeFileItem(a), makeFileItem(b), keyItem(kHiveCurrentUser, kView64, key.path())};
    const RemovalCounts c = applyResidue(
        nullptr, items, {true, true, true}, "Order",
        [&](std::int64_t done, std::int64_t total, std::string_view text) {
            timeline.push_back("report " + std::to_string(done) + "/" + std::to_string(total) + " " +
                               std::string(text) + " " + state());
        },
        [&] {
            timeline.push_back("check " + state());
            return false;
        });
    // 5 = 1 key + 2 files + 2 folders, while the reports count only the 3 items: folders get a
    // cancel check before each but no report of their own.
    EXPECT_EQ(c.done, 5);
    EXPECT_EQ(c.failed, 0);
    // Each report shows the state before its own step, for example "report 1/3" still sees K, so a
    // report is made before its deletion.
    const std::vector<std::string> want = {
        "check KabBT",
        "report 1/3 " + std::string(kDeletingKey) + key.path() + " KabBT",
        "check -abBT",
        "report 2/3 " + std::string(kRecycling) + a + " -abBT",
        "check --bBT",
        "report 3/3 " + std::string(kRecycling) + b + " --bBT",
        "check ---BT",  // before bin
        "check ----T",  // before Tool
    };
    EXPECT_EQ(timeline, want);
    EXPECT_EQ(state(), "-----");
    // Files and folders went to the Recycle Bin, not away for good.
    const std::vector<std::string> trashed = trashedSince(trashBefore);
    // Four records: two files and two folders, each moved to the Recycle Bin separately.
    ASSERT_EQ(trashed.size(), 4u);
    const char* ends[] = {"/Order/Apps/Tool", "/Order/Apps/Tool/a.txt", "/Order/Apps/Tool/bin", "/Order/Apps/Tool/bin/b.dll"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(trashed[i].ends_with(ends[i])) << trashed[i];
    // Apps is above Tool, the deepest folder both files share, so it stays even though it is now
    // empty.
    EXPECT_TRUE(exists(box.path("Apps")));
}

// Both files are in bin, so bin is the deepest shared folder; it goes once emptied, and everything
// above it stays.
TEST_F(Removal, AllFilesInOneSubfolderMakeItTheFloor) {
    Sandbox box("Floor");
    const std::string tool = box.dir("Apps\\Tool");
    const ResidueList items = {makeFileItem(box.file("Apps\\Tool\\bin\\b.dll")),
                               makeFileItem(box.file("Apps\\Tool\\bin\\c.dll"))};
    const RemovalCounts c = cleanupSilent(nullptr, items, "Floor");
    // 3 = two files plus bin.
    EXPECT_EQ(c.done, 3);
    EXPECT_EQ(c.failed, 0);
    EXPECT_FALSE(exists(box.path("Apps\\Tool\\bin")));
    EXPECT_TRUE(exists(tool)) << "the install folder is above the floor";
}

// A force uninstall lists the install folder and the uninstaller's folder; when their only
// common folder is one the system or the user owns, it is the floor, and emptied it would
// go with them.
TEST_F(Removal, EmptiedFoldersNeverIncludeAProtectedFolder) {
    for (const std::string& base : {getEnv("LOCALAPPDATA") + "\\Programs", getEnv("ProgramFiles")}) {
        SCOPED_TRACE(base);
        // An unset variable would make "\Programs", a rooted path without a drive, so the test
        // refuses to run on it.
        ASSERT_FALSE(base.empty() || base.starts_with("\\"));
        CreateDirectoryW(u16(base), nullptr);
        const std::string a = base + "\\QlmRemovalA", b = base + "\\QlmRemovalB";
        ASSERT_TRUE(CreateDirectoryW(u16(a), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(CreateDirectoryW(u16(b), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        // The two listed folders have only the protected base folder in common, and that base must
        // not appear among the folders to empty.
        const std::vector<std::string> dirs = emptyDirsOf({a + "\\app.exe", b + "\\unins.exe"}, {a, b});
        // The test folders are removed before the check, so a failing expectation does not leave
        // them behind for the next run.
        RemoveDirectoryW(u16(a));
        RemoveDirectoryW(u16(b));
        EXPECT_EQ(dirs, (std::vector<std::string>{a, b}));
    }
}

// Each case lists files and ticks, adds unlisted files and empty folders on disk, then checks the
// count and what remains.
TEST_F(Removal, AFolderThatStillHoldsAFileStays) {
    const struct {
        const char* what;
        std::vector<const char*> listed;     // items, in order
        std::vector<bool> checked;
        std::vector<const char*> unlisted;   // files on disk the scan never listed
        std::vector<const char*> emptyDirs;  // empty folders on disk
        int done;
        std::vector<const char*> gone;
        std::vector<const char*> kept;
    } cases[] = {
        {"an unticked file deep down keeps every folder above it",
         {"Tool\\a.txt", "Tool\\bin\\b.dll", "Tool\\bin\\deep\\c.txt"},
         {true, true, false},
         {},
         {},
         2,
         {"Tool\\a.txt", "Tool\\bin\\b.dll"},
         {"Tool\\bin\\deep\\c.txt", "Tool\\bin\\deep", "Tool\\bin", "Tool"}},
        {"an unticked file keeps its folder, an emptied sibling folder goes",
         {"Tool\\one\\a.txt", "Tool\\two\\b.txt"},
         {true, false},
         {},
         {},
         2,
         {"Tool\\one"},
         {"Tool\\two\\b.txt", "Tool"}},
        {"a file the scan never listed keeps its folders",
         {"Tool\\a.txt", "Tool\\bin\\b.dll"},
         {true, true},
         {"Tool\\bin\\sub\\late.log"},
         {},
         2,
         {"Tool\\a.txt", "Tool\\bin\\b.dll"},
         {"Tool\\bin\\sub\\late.log", "Tool\\bin", "Tool"}},
        {"empty folders go with their parent",
         {"Tool\\a.txt", "Tool\\bin\\b.dll"},
         {true, true},
         {},
         {"Tool\\empty\\deeper", "Tool\\bin\\x"},
         4,
         {"Tool"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case reuses the name "Holds"; the Sandbox constructor clears it and the destructor
        // at the end of each iteration wipes it again.
        Sandbox box("Holds");
        ResidueList items;
        for (const char* rel : c.listed) items.push_back(makeFileItem(box.file(rel)));
        for (const char* rel : c.unlisted) box.file(rel);
        for (const char* rel : c.emptyDirs) box.dir(rel);
        // Without a progress or a cancel callable the run must still complete every pass.
        const RemovalCounts r = applyResidue(nullptr, items, c.checked, "Holds", nullptr, nullptr);
        // In the last case, 4 = the two files plus bin and Tool; the unlisted empty folders inside
        // them add nothing to the count.
        EXPECT_EQ(r.done, c.done);
        EXPECT_EQ(r.failed, 0) << "a folder kept for its contents is not a failure";
        for (const char* rel : c.gone) EXPECT_FALSE(exists(box.path(rel))) << rel;
        for (const char* rel : c.kept) EXPECT_TRUE(exists(box.path(rel))) << rel;
    }
}

// Two cases: a link inside an emptied folder, and a listed file reached through a link.
TEST_F(Removal, LinksAreNeverFollowedNorRemovedWithAFolder) {
    {
        SCOPED_TRACE("a link inside a folder keeps the folder, even a link to an empty folder");
        Sandbox box("LinkInside");
        const std::string outside = box.dir("Outside");
        const std::string a = box.file("Tool\\a.txt");
        ASSERT_TRUE(makeFolderLink(box.path("Tool\\data"), outside));
        // Tool holds only a.txt and the link, so it would be emptied, but the link keeps it, and
        // the link's target stays as well.
        const RemovalCounts r = cleanupSilent(nullptr, {makeFileItem(a)}, "Links");
        EXPECT_EQ(r.done, 1);
        EXPECT_EQ(r.failed, 0);
        EXPECT_FALSE(exists(a));
        EXPECT_TRUE(exists(box.path("Tool\\data")));
        EXPECT_TRUE(exists(outside));
        // The link is removed by hand before the Sandbox destructor, so clearing the tree cannot
        // reach the target through it; the check afterwards confirms the target survived.
        removeFolderLink(box.path("Tool\\data"));
        EXPECT_TRUE(exists(outside));
    }
    {
        SCOPED_TRACE("a listed folder that is itself a link stays");
        Sandbox box("LinkListed");
        const std::string real = box.file("Real\\bin\\x.dll");
        box.dir("Tool");
        ASSERT_TRUE(makeFolderLink(box.path("Tool\\bin"), box.path("Real\\bin")));
        const std::string a = box.file("Tool\\a.txt");
        const std::string throughLink = box.path("Tool\\bin\\x.dll");
        ASSERT_TRUE(exists(throughLink));
        // x.dll is listed through the link Tool\bin, and the real file behind it is removed; 2
        // counts only the two files, since neither the link nor Tool counts as a folder to remove.
        const RemovalCounts r = cleanupSilent(nullptr, {makeFileItem(a), makeFileItem(throughLink)}, "Links");
        EXPECT_EQ(r.done, 2);
        EXPECT_EQ(r.failed, 0);
        EXPECT_FALSE(exists(real));
        EXPECT_TRUE(exists(box.path("Tool\\bin"))) << "the link went";
        EXPECT_TRUE(exists(box.path("Real\\bin")));
        removeFolderLink(box.path("Tool\\bin"));
        EXPECT_TRUE(exists(box.path("Real\\bin")));
    }
}

// b.dll is held open without delete sharing; a and c are still tried and removed, and the count
// splits 2 done and 1 failed.
TEST_F(Removal, AFileInUseFailsTheOthersAreTriedAndNoFolderGoes) {
    Sandbox box("InUse");
    const std::string a = box.file("Tool\\one\\a.txt");
    const std::string b = box.file("Tool\\bin\\b.dll");
    const std::string c = box.file("Tool\\two\\c.txt");
    HeldFile held(b);
    ASSERT_TRUE(held.ok());
    // b sits between a and c in the list, so the test shows that the pass continues after a
    // failure.
    const RemovalCounts r = cleanupSilent(nullptr, {makeFileItem(a), makeFileItem(b), makeFileItem(c)}, "In Use");
    EXPECT_EQ(r.done, 2);
    EXPECT_EQ(r.failed, 1);
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(exists(b));
    EXPECT_FALSE(exists(c));
    // Emptied as they are, the folders stay: a failed file skips the folder pass.
    EXPECT_TRUE(exists(box.path("Tool\\one")));
    EXPECT_TRUE(exists(box.path("Tool\\two")));
    EXPECT_TRUE(exists(box.path("Tool")));
}

// Seven paths that are wildcards, relative, a folder, missing or empty; recycleFiles must refuse
// each one and touch no file.
TEST_F(Removal, RecycleFilesRefusesPathsThatCouldNameOtherFiles) {
    Sandbox box("Refuse");
    const std::string a1 = box.file("Tool\\a1.txt");
    const std::string a2 = box.file("Tool\\a2.txt");
    const std::string folder = box.dir("Tool\\sub");
    const std::string inFolder = box.file("Tool\\sub\\keep.txt");
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    // Making Tool the current folder means "a1.txt" would really resolve to a1, so the refusal of
    // relative paths is actually tested.
    ASSERT_TRUE(SetCurrentDirectoryW(u16(box.path("Tool"))));
    const std::vector<std::string> paths = {
        box.path("Tool\\a?.txt"),  // a wildcard
        box.path("Tool\\*"),
        "a1.txt",                  // relative to the current folder
        "Tool\\a2.txt",
        folder,                    // a real folder where a file was listed
        box.path("Tool\\missing.txt"),
        "",
    };
    const RemovalCounts r = recycleFiles(nullptr, paths, nullptr, nullptr);
    // The old current folder comes back before any check, so a failed expectation cannot leave
    // later tests in the sandbox.
    SetCurrentDirectoryW(cwd);
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(r.failed, static_cast<int>(paths.size()));
    // keep.txt shows that the listed folder was not recycled with its contents.
    for (const std::string& p : {a1, a2, folder, inFolder}) EXPECT_TRUE(exists(p)) << p;
}

// The cancel callable is asked once before each step: 3 keys, 3 files, then the folders f0, f1, f2
// and Tool, 10 calls in all.
TEST_F(Removal, CancelStopsBeforeTheNextKeyFileOrFolder) {
    const struct {
        const char* what;
        int cancelAtCall;  // the cancel callable answers true from this call on (1-based)
        int done;
        std::vector<bool> keysGone;
        std::vector<bool> filesGone;
        bool firstFolderGone;
    } cases[] = {
        {"before the first key", 1, 0, {false, false, false}, {false, false, false}, false},
        {"during the registry pass", 2, 1, {true, false, false}, {false, false, false}, false},
        {"at the first file", 4, 3, {true, true, true}, {false, false, false}, false},
        {"during the file pass", 5, 4, {true, true, true}, {true, false, false}, false},
        {"at the first folder", 7, 6, {true, true, true}, {true, true, true}, false},
        {"never", 1000, 10, {true, true, true}, {true, true, true}, true},  // f0, f1, f2 and Tool too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box("Cancel");
        std::vector<TempKey> keys;
        ResidueList items;
        // Keys are named Key0 to Key2 under the fixture key and listed first, then the three
        // files.
        for (int i = 0; i < 3; ++i) {
            keys.emplace_back(kHiveCurrentUser, kView64, kKeyBase + "\\Key" + std::to_string(i),
                              std::vector<Value>{dword("n", static_cast<std::uint32_t>(i))});
            ASSERT_TRUE(keys.back().ok());
            items.push_back(keyItem(kHiveCurrentUser, kView64, keys.back().path()));
        }
        // Each file alone in its folder, so that each emptied folder could go.
        const std::vector<std::string> files = {box.file("Tool\\f0\\x.txt"), box.file("Tool\\f1\\x.txt"),
                                                box.file("Tool\\f2\\x.txt")};
        for (const std::string& f : files) items.push_back(makeFileItem(f));
        int calls = 0;
        // The counter increments on every call, so once it reaches the threshold every later call
        // also answers true.
        const RemovalCounts r = applyResidue(nullptr, items, std::vector<bool>(items.size(), true), "Cancel",
                                             nullptr, [&] { return ++calls >= c.cancelAtCall; });
        EXPECT_EQ(r.done, c.done);
        EXPECT_EQ(r.failed, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(!keyPresent(kHiveCurrentUser, keys[i].path(), kView64), c.keysGone[i]) << "key " << i;
            EXPECT_EQ(!exists(files[i]), c.filesGone[i]) << "file " << i;
        }
        // Only the full run empties f0, because the folder pass comes after every file.
        EXPECT_EQ(!exists(box.path("Tool\\f0")), c.firstFolderGone);
    }
}

// Both ticked keys, in different hives and views, go into one .reg file that must already exist
// when the first key step is reported.
TEST_F(Removal, BackupOfAllCheckedKeysIsWrittenBeforeTheFirstDelete) {
    TempKey lmBase(kHiveLocalMachine, kView32, kKeyBase, {});
    TempKey user(kHiveCurrentUser, kView64, kKeyBase + "\\User Tool", {sz("v", "user")});
    TempKey userSub(kHiveCurrentUser, kView64, kKeyBase + "\\User Tool\\Sub", {dword("n", 5)});
    TempKey machine(kHiveLocalMachine, kView32, kKeyBase + "\\Machine Tool", {sz("v", "machine")});
    TempKey unticked(kHiveCurrentUser, kView64, kKeyBase + "\\Unticked", {sz("v", "stay")});
    ASSERT_TRUE(lmBase.ok() && user.ok() && userSub.ok() && machine.ok() && unticked.ok());
    const ResidueList items = {keyItem(kHiveCurrentUser, kView64, user.path()),
                               keyItem(kHiveCurrentUser, kView64, unticked.path()),
                               keyItem(kHiveLocalMachine, kView32, machine.path())};
    const std::vector<std::string> before = filesIn(backupFolder());
    std::vector<std::string> atFirstKey;
    bool keysThereAtFirstKey = false;
    const RemovalCounts r = applyResidue(
        nullptr, items, {true, false, true}, "备份 Test", [&](std::int64_t done, std::int64_t, std::string_view) {
            // done is 1 at the report for the first key, which comes before that key is deleted,
            // so both keys must still be there then.
            if (done != 1) return;
            atFirstKey = newBackups(before);
            keysThereAtFirstKey = keyPresent(kHiveCurrentUser, user.path(), kView64) &&
                                  keyPresent(kHiveLocalMachine, machine.path(), kView32);
        },
        nullptr);
    EXPECT_EQ(r.done, 2);
    EXPECT_EQ(r.failed, 0);
    EXPECT_TRUE(keysThereAtFirstKey);
    ASSERT_EQ(atFirstKey.size(), 1u) << "one backup file per run, there before the first delete";
    // No second backup is written later in the run.
    EXPECT_EQ(newBackups(before), atFirstKey);
    EXPECT_TRUE(atFirstKey[0].ends_with(" 备份 Test.reg")) << atFirstKey[0];
    // The file is UTF-16LE with a byte-order mark and CRLF line ends, as the expected substrings
    // show.
    const std::string text = readRegText(atFirstKey[0]);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\" + user.path() + "]\r\n\"v\"=\"user\"\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\" + user.path() + "\\Sub]\r\n\"n\"=dword:00000005\r\n"), std::string::npos);
    // A machine key in the 32-bit view is saved under its Wow6432Node path; case is ignored
    // because the exported casing may differ.
    EXPECT_NE(toLower(text).find(toLower("[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\QlmRemovalTest\\Machine Tool]\r\n")),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Unticked"), std::string::npos) << "only checked keys are backed up";
    // After the run both ticked keys are gone while the unticked one stays.
    EXPECT_FALSE(keyPresent(kHiveCurrentUser, user.path(), kView64));
    EXPECT_FALSE(keyPresent(kHiveLocalMachine, machine.path(), kView32));
    EXPECT_TRUE(keyPresent(kHiveCurrentUser, unticked.path(), kView64));
}

// When no backup can be written, no key is deleted, but the file pass still runs.
TEST_F(Removal, KeysWithoutABackupStayAndCountAsFailed) {
    Sandbox box("NoBackup");
    TempKey one(kHiveCurrentUser, kView64, kKeyBase + "\\One", {sz("v", "1")});
    TempKey two(kHiveCurrentUser, kView64, kKeyBase + "\\Two", {sz("v", "2")});
    ASSERT_TRUE(one.ok() && two.ok());
    const std::string file = box.file("Tool\\a.txt");
    const ResidueList items = {keyItem(kHiveCurrentUser, kView64, one.path()),
                               keyItem(kHiveCurrentUser, kView64, two.path()), makeFileItem(file)};

    // A file named like the backup folder: no backup can be written.
    const std::string folder = backupFolder();
    // Old backups are cleared, then a plain file takes the folder's name, so creating the backup
    // folder and writing a backup into it both fail.
    removeTree(folder);
    CreateDirectoryW(u16(parentPath(folder)), nullptr);
    HANDLE h = CreateFileW(u16(folder), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    const RemovalCounts r = cleanupSilent(nullptr, items, "No Backup");
    // The blocking file is deleted right after the run, before any check, so later tests can write
    // backups again.
    DeleteFileW(u16(folder));

    EXPECT_EQ(r.failed, 2);
    // 2 = a.txt plus its emptied Tool folder; the failed keys do not block the folder pass, unlike
    // a failed file.
    EXPECT_EQ(r.done, 2) << "the file and its folder are still removed";
    EXPECT_TRUE(keyPresent(kHiveCurrentUser, one.path(), kView64));
    EXPECT_TRUE(keyPresent(kHiveCurrentUser, two.path(), kView64));
    EXPECT_FALSE(exists(file));
}

// An empty list gives zero counts and leaves no backup file behind.
TEST_F(Removal, CleanupSilentWithNothingAnswersZero) {
    const std::vector<std::string> before = filesIn(backupFolder());
    const RemovalCounts r = cleanupSilent(nullptr, {}, "Empty");
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(r.failed, 0);
    EXPECT_TRUE(newBackups(before).empty());
}

// The real progress dialog over the real main window: a user presses Cancel while the job
// runs. The helper presses it as soon as the status line shows a step of the pass to
// cancel (the dialog shows only the newest step, so not every one appears); the step on
// show is already under way, and the pass is long enough that the press lands before its
// end.
namespace {

std::thread pressCancelWhenShown(std::string prefix, std::atomic<bool>& pressed) {
    // The prefix is moved into the thread, and pressed is shared by reference, so the caller must
    // join before pressed goes out of scope.
    return std::thread([prefix = std::move(prefix), &pressed] {
        bool seen = false;
        // Polls every 1 ms for up to 30000 rounds; a timeout returns without a press, and the
        // caller's assert on pressed reports it.
        for (int waited = 0; waited < 30000; ++waited) {
            HWND dlg = hwndProgress.load();
            if (!dlg) {
                // seen tells "the dialog has not opened yet" apart from "it opened and has now
                // closed", so the helper does not wait out the whole limit after the job ends.
                if (seen) return;  // the job ended before its text showed
                Sleep(1);
                continue;
            }
            seen = true;
            if (getText(GetDlgItem(dlg, idProgressText)).find(prefix) != std::string::npos) {
                // SendMessageW from this thread waits until the dialog's thread has handled the
                // click, so pressed is set only after the cancel was taken.
                SendMessageW(GetDlgItem(dlg, idProgressCancel), BM_CLICK, 0, 0);
                pressed = true;
                return;
            }
            Sleep(1);
        }
    });
}

}  // namespace

TEST_F(Removal, CancelButtonDuringTheRegistryPass) {
    ASSERT_NE(testMainWindow(), nullptr);
    Sandbox box("UiCancelKeys");
    // 80 keys, each with four subkeys holding a 64-character value, make the registry pass long
    // enough for the press to land within it.
    constexpr int kKeys = 80;
    ResidueList items;
    for (int i = 0; i < kKeys; ++i) {
        const std::string path = kKeyBase + "\\Many\\Key" + std::to_string(1000 + i);
        // Subkeys give each delete some work, so that the pass outlasts the press.
        for (int s = 0; s < 4; ++s)
            ASSERT_TRUE(writeKey(kHiveCurrentUser, path + "\\Sub" + std::to_string(s), kView64, {sz("v", std::string(64, 'x'))}));
        items.push_back(keyItem(kHiveCurrentUser, kView64, path));
    }
    const std::string file = box.file("Tool\\a.txt");
    items.push_back(makeFileItem(file));

    std::atomic<bool> pressed{false};
    // The helper starts before the job, since deleteResidueWithUI returns only when the job is
    // over.
    std::thread helper = pressCancelWhenShown(kDeletingKey, pressed);
    const JobOutcome r = deleteResidueWithUI(hwndMain, "清理残留", items, std::vector<bool>(items.size(), true), "UI Cancel");
    helper.join();
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(r.cancelled);
    int gone = 0;
    for (int i = 0; i < kKeys; ++i)
        gone += keyPresent(kHiveCurrentUser, kKeyBase + "\\Many\\Key" + std::to_string(1000 + i), kView64) ? 0 : 1;
    // At least the key on show was removed, and not all of them, so the cancel did stop the pass
    // partway through.
    EXPECT_GE(gone, 1) << "the key on show was under way";
    EXPECT_LT(gone, kKeys) << "the press came too late to show anything";
    // r.first counts deleted keys, and r.second must be 0, so a cancelled step is not counted as a
    // failure.
    EXPECT_EQ(r.first, gone);
    EXPECT_EQ(r.second, 0);
    EXPECT_TRUE(exists(file)) << "a cancel in the registry pass skips the files";
    // The main window must be enabled again once the progress dialog is gone.
    EXPECT_TRUE(IsWindowEnabled(hwndMain));
}

TEST_F(Removal, CancelButtonDuringTheFilePass) {
    ASSERT_NE(testMainWindow(), nullptr);
    Sandbox box("UiCancelFiles");
    TempKey key(kHiveCurrentUser, kView64, kKeyBase + "\\Tool", {sz("v", "1")});
    ASSERT_TRUE(key.ok());
    ResidueList items = {keyItem(kHiveCurrentUser, kView64, key.path())};
    // The first file alone in its folder: once it is gone, only the cancel keeps that folder.
    const std::string first = box.file("Tool\\aa\\first.txt");
    items.push_back(makeFileItem(first));
    // 100 files in bin keep the file pass running long enough for the press to land in it.
    constexpr int kFiles = 100;
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(box.file("Tool\\bin\\f" + std::to_string(1000 + i) + ".dat"));
        items.push_back(makeFileItem(files.back()));
    }

    std::atomic<bool> pressed{false};
    std::thread helper = pressCancelWhenShown(kRecycling, pressed);
    const JobOutcome r = deleteResidueWithUI(hwndMain, "清理残留", items, std::vector<bool>(items.size(), true), "UI Cancel");
    helper.join();
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(keyPresent(kHiveCurrentUser, key.path(), kView64));
    EXPECT_FALSE(exists(first));
    int gone = 0;
    for (const std::string& f : files) gone += exists(f) ? 0 : 1;
    EXPECT_LT(gone, kFiles) << "the press came too late to show anything";
    // 2 + gone = the key, first.txt and each bin file removed before the cancel took effect.
    EXPECT_EQ(r.first, 2 + gone);
    EXPECT_EQ(r.second, 0);
    EXPECT_TRUE(exists(box.path("Tool\\aa"))) << "a cancel in the file pass stops the folder pass";
}
