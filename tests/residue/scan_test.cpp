// The residue scan against the real registry and file system of the test prefix: folders
// of the test's own under %TEMP%, keys under publishers nobody else uses, all removed
// again at the end.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/handles.h"
#include "base/path.h"
#include "base/text.h"
#include "inventory/registry.h"
#include "residue/protected_dirs.h"
#include "residue/scan.h"
#include "support/files.h"
#include "support/registry_fixture.h"

using namespace regfix;

namespace {

std::string unique(const std::string& stem) {
    static int counter = 0;
    return stem + " " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) + "-" +
           std::to_string(GetTickCount() % 100000);
}

bool makeFile(const std::string& path) {
    HANDLE h = CreateFileW(u16(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(h, "x", 1, &written, nullptr);
    CloseHandle(h);
    return true;
}

bool makeDirs(const std::string& path) {
    if (CreateDirectoryW(u16(path), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    const std::string parent = parentPath(path);
    return parent != path && makeDirs(parent) && CreateDirectoryW(u16(path), nullptr);
}

std::string tempBase() {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    std::string base = fromWide(buf, n);
    while (!base.empty() && base.back() == '\\') base.pop_back();
    return base;
}

// A folder of the test's own, removed with everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string& base = tempBase()) : path_(base + "\\" + unique("qlm-scan")) {
        removeTree(path_);
        CreateDirectoryW(u16(path_), nullptr);
    }
    ~TempDir() { removeTree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Creates the file (and the folders on its way) below the folder; returns its path.
    std::string file(const std::string& rel) const {
        const std::string p = path_ + "\\" + rel;
        EXPECT_TRUE(makeDirs(parentPath(p)) && makeFile(p)) << p;
        return p;
    }
    std::string dir(const std::string& rel) const {
        const std::string p = path_ + "\\" + rel;
        EXPECT_TRUE(makeDirs(p)) << p;
        return p;
    }

private:
    std::string path_;
};

// Runs a test in a current folder of its own, so that a relative path would find files
// if it were (wrongly) followed.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& dir) {
        wchar_t buf[MAX_PATH + 1];
        const DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, buf);
        old_ = fromWide(buf, n);
        SetCurrentDirectoryW(u16(dir));
    }
    ~ScopedCurrentDir() { SetCurrentDirectoryW(u16(old_)); }
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::string old_;
};

// A file placed in a folder the test does not own for its lifetime, so that walking that
// folder would list something. Folders that are links (Wine links Desktop and Documents to
// the Unix home when it has them) are left alone.
class ProbeFile {
public:
    explicit ProbeFile(const std::string& folder) {
        const DWORD attrs = GetFileAttributesW(u16(folder));
        if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY) ||
            (attrs & FILE_ATTRIBUTE_REPARSE_POINT))
            return;
        const std::string p = folder + "\\" + unique("qlm-scan-probe") + ".txt";
        if (makeFile(p)) path_ = p;
    }
    ~ProbeFile() {
        if (!path_.empty()) DeleteFileW(u16(path_));
    }
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;
    bool made() const { return !path_.empty(); }

private:
    std::string path_;
};

std::vector<std::string> pathsOf(const ResidueList& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item->Path);
    return out;
}

std::size_t fileCount(const ResidueList& items) {
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [](const ResidueItemPtr& i) { return i->Kind == kindFile; }));
}

Entry entryAt(std::string installLocation, std::string name = "Qlm Scan Test App", std::string publisher = "") {
    Entry e;
    e.Name = std::move(name);
    e.Publisher = std::move(publisher);
    e.InstallLocation = std::move(installLocation);
    return e;
}

// A registration as the scan would have read it; the key itself need not exist.
Entry registered(std::uintptr_t hive, std::uint32_t view, std::string uninstallString, std::string installLocation = "") {
    Entry e = entryAt(std::move(installLocation));
    e.UninstallString = std::move(uninstallString);
    e.KeyPath = uninstallKeyPath(unique("QlmScanReg"));
    e.Hive = hive;
    e.Wow64 = view;
    return e;
}

void expectFileItems(const ResidueList& items, std::size_t from, const std::vector<std::string>& paths) {
    ASSERT_GE(items.size(), from + paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const ResidueItem& item = *items[from + i];
        EXPECT_EQ(item.Kind, kindFile) << i;
        EXPECT_EQ(item.Path, paths[i]) << i;
        EXPECT_EQ(item.Hive, 0u) << i;
        EXPECT_EQ(item.Wow64, 0u) << i;
        EXPECT_EQ(item.Display, "文件  " + paths[i]) << i;
    }
}

void expectRegistration(const ResidueItem& item, const Entry& e) {
    EXPECT_EQ(item.Kind, kindRegKey);
    EXPECT_EQ(item.Path, e.KeyPath);
    EXPECT_EQ(item.Hive, e.Hive);
    EXPECT_EQ(item.Wow64, e.Wow64);
    EXPECT_EQ(item.Display, std::string("注册表  ") + (e.Hive == kHiveCurrentUser ? "HKCU" : "HKLM") + "\\" +
                                e.KeyPath + "（卸载登记项）");
}

}  // namespace

TEST(ResidueScan, NothingWithoutAFolderOrAPublisherToSearch) {
    // Files in the current folder and keys that would match the program's name, in the
    // places an empty location or publisher would lead to.
    TempDir cwdDir;
    cwdDir.file("setup.log");
    ScopedCurrentDir cwd(cwdDir.path());
    const std::string name = unique("Qlm Office Tools");
    TempKey underGeneric(kHiveCurrentUser, kView64, "Software\\Microsoft\\" + name, {});
    TempKey underSoftware(kHiveCurrentUser, kView64, "Software\\" + name, {});
    ASSERT_TRUE(underGeneric.ok() && underSoftware.ok());

    for (const char* location : {"", "   ", "\"\"", " \" \" "}) {
        for (const char* publisher : {"", "  \t", "Microsoft Corporation", " microsoft ", "SYSTEM", "Windows"}) {
            SCOPED_TRACE(std::string("location [") + location + "], publisher [" + publisher + "]");
            EXPECT_TRUE(scanResidue(entryAt(location, name, publisher)).empty());
        }
    }
    // The same name under a publisher of its own is found.
    const std::string own = unique("Qlm Own Pub");
    TempKey ownPub(kHiveCurrentUser, kView64, "Software\\" + own, {});
    TempKey ownKey(kHiveCurrentUser, kView64, "Software\\" + own + "\\" + name, {});
    ASSERT_TRUE(ownPub.ok() && ownKey.ok());
    EXPECT_EQ(pathsOf(scanResidue(entryAt("", name, own))), std::vector<std::string>{ownKey.path()});
}

TEST(ResidueScan, TwoHundredFilesInWalkOrderThenEveryKey) {
    TempDir temp;
    const std::string app = temp.dir("App");
    // Created out of order: the folder's own listing order must not matter.
    for (int i = 249; i >= 0; --i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.txt", i);
        temp.file(std::string("App\\") + name);
    }
    temp.file("App\\g\\late.txt");  // after every f…: never reached
    temp.file("App\\A.txt");        // 'A' sorts before 'f'
    const std::string publisher = unique("Qlm Limit Pub");
    TempKey pub(kHiveCurrentUser, kView64, "Software\\" + publisher, {});
    TempKey k1(kHiveCurrentUser, kView64, "Software\\" + publisher + "\\Qlm Limit Tool", {});
    TempKey k2(kHiveCurrentUser, kView64, "Software\\" + publisher + "\\Qlm Limit Tool Cache", {});
    TempKey k3(kHiveCurrentUser, kView64, "Software\\" + publisher + "\\Unrelated", {});
    TempKey k4(kHiveCurrentUser, kView64, "Software\\" + publisher + "\\Qlm Limit Tool Data", {});
    ASSERT_TRUE(pub.ok() && k1.ok() && k2.ok() && k3.ok() && k4.ok());

    const ResidueList items = scanResidue(entryAt(app, "Qlm Limit Tool 3", publisher));
    std::vector<std::string> want = {app + "\\A.txt"};
    for (int i = 0; i < 199; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.txt", i);
        want.push_back(app + "\\" + name);
    }
    expectFileItems(items, 0, want);
    // The keys come after the limit, all of them, in the order the registry gives them.
    std::vector<std::string> keys;
    {
        const RegOpenResult key = regOpen(kHiveCurrentUser, "Software\\" + publisher, kView64);
        ASSERT_TRUE(key.ok());
        for (const std::string& sub : regEnumKeys(key.key.get()))
            if (sub != "Unrelated") keys.push_back("Software\\" + publisher + "\\" + sub);
    }
    ASSERT_EQ(keys.size(), 3u);
    ASSERT_EQ(items.size(), kResidueLimit + 3);
    for (std::size_t i = 0; i < 3; ++i) {
        const ResidueItem& item = *items[kResidueLimit + i];
        EXPECT_EQ(item.Kind, kindRegKey);
        EXPECT_EQ(item.Path, keys[i]);
        EXPECT_EQ(item.Display, "注册表  HKCU\\" + keys[i]);
    }
}

TEST(ResidueScan, WalkOrderEmptyFoldersAndNames) {
    TempDir temp;
    const std::string app = temp.dir("App");
    temp.file("App\\b.txt");
    temp.file("App\\C.txt");
    temp.file("App\\a\\z.txt");
    temp.file("App\\a\\y\\1.txt");
    temp.dir("App\\empty");
    temp.dir("App\\empty too\\inner");
    temp.file("App\\only folders\\deeper\\f.txt");
    temp.file("App\\\xE7\xA8\x8B\xE5\xBA\x8F.txt");  // "程序.txt": beyond every ASCII name
    temp.file("App\\~tilde.txt");                     // '~' (0x7E) sorts after lower case
    const std::vector<std::string> want = {
        app + "\\C.txt",
        app + "\\a\\y\\1.txt",
        app + "\\a\\z.txt",
        app + "\\b.txt",
        app + "\\only folders\\deeper\\f.txt",
        app + "\\~tilde.txt",
        app + "\\\xE7\xA8\x8B\xE5\xBA\x8F.txt",
    };
    const ResidueList items = scanResidue(entryAt(app));
    expectFileItems(items, 0, want);
    EXPECT_EQ(items.size(), want.size());
    // However the folder is written, the items carry its cleaned path.
    std::string slashed = app;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    EXPECT_EQ(pathsOf(scanResidue(entryAt("  " + slashed + "//  "))), want);
}

TEST(ResidueScan, QuotedInstallLocationIsTheFolderInside) {
    TempDir temp;
    const std::string app = temp.dir("Vendor App");
    temp.file("Vendor App\\app.exe");
    temp.file("Vendor App\\data\\x.dat");
    const std::vector<std::string> want = {app + "\\app.exe", app + "\\data\\x.dat"};
    for (const std::string& location : {"\"" + app + "\"", "  \"" + app + "\\\" ", "\"" + app + "\\\"\t"}) {
        SCOPED_TRACE(location);
        EXPECT_EQ(pathsOf(scanResidue(entryAt(location))), want);
    }
}

TEST(ResidueScan, PublisherKeysOncePerRootAndView) {
    const std::string publisher = unique("Qlm Suite Pub");
    const std::string base = "Software\\" + publisher;
    std::vector<TempKey> keys;
    for (const auto& [root, view] : {std::pair{kHiveCurrentUser, kView64}, std::pair{kHiveLocalMachine, kView64},
                                     std::pair{kHiveLocalMachine, kView32}}) {
        keys.emplace_back(root, view, base, std::vector<Value>{});
        keys.emplace_back(root, view, base + "\\Product Suite", std::vector<Value>{sz("x", "y")});
        keys.emplace_back(root, view, base + "\\Other Tool", std::vector<Value>{});
    }
    for (const TempKey& k : keys) ASSERT_TRUE(k.ok()) << k.path();

    const ResidueList items = scanResidue(entryAt("", "Product Suite 2", "  " + publisher + " "));
    const std::string path = base + "\\Product Suite";
    ASSERT_EQ(items.size(), 3u);
    const struct {
        const char* label;
        std::uintptr_t hive;
        std::uint32_t view;
    } want[] = {{"HKCU", kHiveCurrentUser, kView64}, {"HKLM", kHiveLocalMachine, kView64},
                {"HKLM(32)", kHiveLocalMachine, kView32}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i]->Kind, kindRegKey) << i;
        EXPECT_EQ(items[i]->Path, path) << i;
        EXPECT_EQ(items[i]->Hive, want[i].hive) << i;
        EXPECT_EQ(items[i]->Wow64, want[i].view) << i;
        EXPECT_EQ(items[i]->Display, std::string("注册表  ") + want[i].label + "\\" + path) << i;
    }
}

TEST(ResidueScan, AKeyOnlyInThe32BitViewIsListedOnlyThere) {
    const std::string publisher = unique("Qlm Wow Pub");
    const std::string base = "Software\\" + publisher;
    TempKey pub(kHiveLocalMachine, kView32, base, {});
    TempKey key(kHiveLocalMachine, kView32, base + "\\Qlm Wow Tool", {});
    ASSERT_TRUE(pub.ok() && key.ok());
    // The views really differ here, or the test would prove nothing.
    ASSERT_FALSE(regOpen(kHiveLocalMachine, base, kView64).ok());

    const ResidueList items = scanResidue(entryAt("", "Qlm Wow Tool", publisher));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->Hive, kHiveLocalMachine);
    EXPECT_EQ(items[0]->Wow64, kView32);
    EXPECT_EQ(items[0]->Display, "注册表  HKLM(32)\\" + base + "\\Qlm Wow Tool");
}

TEST(ForceResidueScan, InstallFolderKeysUninstallerFolderThenRegistration) {
    TempDir temp;
    const std::string app = temp.dir("App");
    temp.file("App\\app.exe");
    const std::string un = temp.dir("Uninstall");
    temp.file("Uninstall\\unins000.exe");
    temp.file("Uninstall\\unins000.dat");
    const std::string publisher = unique("Qlm Force Pub");
    TempKey pub(kHiveCurrentUser, kView64, "Software\\" + publisher, {});
    TempKey key(kHiveCurrentUser, kView64, "Software\\" + publisher + "\\Qlm Scan Test App", {});
    ASSERT_TRUE(pub.ok() && key.ok());

    for (const auto& [hive, view] : {std::pair{kHiveCurrentUser, kView64}, std::pair{kHiveLocalMachine, kView32}}) {
        Entry e = registered(hive, view, "\"" + un + "\\unins000.exe\" /SILENT", app);
        e.Publisher = publisher;
        const ResidueList items = scanForceResidue(e);
        ASSERT_EQ(items.size(), 5u);
        expectFileItems(items, 0, {app + "\\app.exe"});
        EXPECT_EQ(items[1]->Path, "Software\\" + publisher + "\\Qlm Scan Test App");
        expectFileItems(items, 2, {un + "\\unins000.dat", un + "\\unins000.exe"});
        expectRegistration(*items[4], e);
    }
}

TEST(ForceResidueScan, UninstallerInTheInstallFolderAddsNothingNew) {
    TempDir temp;
    const std::string app = temp.dir("App");
    temp.file("App\\app.exe");
    temp.file("App\\unins000.exe");
    std::string upper = app;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The same folder in other letters, and written with a "." element.
    for (const std::string& command : {"\"" + upper + "\\UNINS000.EXE\"", app + "\\.\\unins000.exe /S"}) {
        SCOPED_TRACE(command);
        const Entry e = registered(kHiveLocalMachine, kView64, command, app);
        const ResidueList items = scanForceResidue(e);
        ASSERT_EQ(items.size(), 3u);
        expectFileItems(items, 0, {app + "\\app.exe", app + "\\unins000.exe"});
        expectRegistration(*items[2], e);
    }
}

TEST(ForceResidueScan, SystemUninstallersAddNoFolder) {
    TempDir temp;
    const std::string tools = temp.dir("Tools");
    temp.file("Tools\\rundll32.exe");
    temp.file("Tools\\vendor.dll");
    ScopedCurrentDir cwd(tools);  // where a bare msiexec.exe would point
    for (const std::string& command :
         {std::string("MsiExec.exe /X{11111111-2222-3333-4444-555555555555}"),
          "\"" + tools + "\\rundll32.exe\" vendor.dll,Uninstall", tools + "\\RunDll32.EXE vendor.dll,Uninstall",
          getEnv("windir") + "\\system32\\cmd.exe /c del x"}) {
        SCOPED_TRACE(command);
        const Entry e = registered(kHiveLocalMachine, kView64, command);
        const ResidueList items = scanForceResidue(e);
        ASSERT_EQ(items.size(), 1u);
        expectRegistration(*items[0], e);
    }
}

TEST(ForceResidueScan, NoCurrentFolderAndNoDriveRootIsWalked) {
    TempDir temp;
    temp.file("unins000.exe");
    temp.file("sub\\unins.exe");
    temp.file("sub\\data.txt");
    ScopedCurrentDir cwd(temp.path());
    // The root of drive C holds files of its own (below windows, Program Files, ...).
    for (const std::string& command :
         {std::string("unins000.exe /S"), std::string("\"unins000.exe\""), std::string("sub\\unins.exe"),
          std::string(".\\sub\\unins.exe"), std::string("C:\\qlm-missing-unins.exe /S"),
          std::string("\"C:\\qlm missing\\..\\unins000.exe\""), std::string("\\unins000.exe"),
          std::string("C:unins000.exe")}) {
        SCOPED_TRACE(command);
        const Entry e = registered(kHiveCurrentUser, kView64, command);
        const ResidueList items = scanForceResidue(e);
        ASSERT_EQ(items.size(), 1u) << (items.empty() ? "" : items[0]->Path);
        expectRegistration(*items[0], e);
    }
}

namespace {

// A drive root that holds no other protected folder, so that only the rule for roots can
// refuse it: a drive letter mapped to a folder of the test's own where the system allows
// it (Windows), else another fixed drive that holds something (under Wine, whose
// DefineDosDeviceW reports success but maps nothing, Z: shows the Unix root).
class OtherDriveRoot {
public:
    OtherDriveRoot() {
        temp_.file("probe.txt");
        const DWORD used = GetLogicalDrives();
        for (char letter = 'Q'; letter <= 'Y' && root_.empty(); ++letter) {
            if (used & (1u << (letter - 'A'))) continue;
            const std::string drive = std::string(1, letter) + ":";
            if (!DefineDosDeviceW(0, u16(drive), u16(temp_.path()))) continue;
            if (GetFileAttributesW(u16(drive + "\\probe.txt")) != INVALID_FILE_ATTRIBUTES) {
                mapped_ = drive;
                root_ = drive + "\\";
            } else {
                DefineDosDeviceW(DDD_REMOVE_DEFINITION, u16(drive), nullptr);
            }
        }
        const std::string system = toLower(getEnv("SystemDrive"));
        for (char letter = 'D'; letter <= 'Z' && root_.empty(); ++letter) {
            const std::string root = std::string(1, letter) + ":\\";
            if (!(used & (1u << (letter - 'A'))) || GetDriveTypeW(u16(root)) != DRIVE_FIXED ||
                toLower(root).starts_with(system))
                continue;
            WIN32_FIND_DATAW fd;
            FindHandle find(FindFirstFileW(u16(root + "*"), &fd));
            if (find) root_ = root;
        }
    }
    ~OtherDriveRoot() {
        if (!mapped_.empty()) DefineDosDeviceW(DDD_REMOVE_DEFINITION, u16(mapped_), nullptr);
    }
    OtherDriveRoot(const OtherDriveRoot&) = delete;
    OtherDriveRoot& operator=(const OtherDriveRoot&) = delete;
    const std::string& root() const { return root_; }

private:
    TempDir temp_;
    std::string mapped_;
    std::string root_;
};

}  // namespace

TEST(ForceResidueScan, NoDriveRootIsWalkedEvenOneHoldingNothingElseProtected) {
    OtherDriveRoot drive;
    if (drive.root().empty()) GTEST_SKIP() << "no drive besides the system drive";
    const std::string root = drive.root();
    ASSERT_FALSE(isProtectedDir(root + "qlm-nothing-here", protectedDirs())) << root;
    for (const std::string& location : {root, root.substr(0, 2) + "/", "\"" + root + "\"", root + "x\\.."}) {
        SCOPED_TRACE(location);
        EXPECT_EQ(fileCount(scanResidue(entryAt(location))), 0u);
    }
    const Entry e = registered(kHiveCurrentUser, kView64, "\"" + root + "unins000.exe\" /S");
    const ResidueList items = scanForceResidue(e);
    ASSERT_EQ(items.size(), 1u) << (items.empty() ? "" : items[0]->Path);
    expectRegistration(*items[0], e);
}

TEST(ForceResidueScan, RegistrationAlreadyListedIsNotListedTwice) {
    // The publisher scan finds the registration's own key, in another root and in other
    // letters: HKCU\Software\... against an entry of HKEY_LOCAL_MACHINE\SOFTWARE\....
    const std::string name = unique("Qlm Twice Tool");
    TempKey reg(kHiveCurrentUser, kView64, uninstallKeyPath(name), {sz("DisplayName", name)});
    ASSERT_TRUE(reg.ok());
    Entry e = registered(kHiveLocalMachine, kView64, "");
    e.Name = name;
    e.Publisher = "Microsoft\\Windows\\CurrentVersion\\Uninstall";
    e.KeyPath = uninstallKeyPath(name);
    const ResidueList items = scanForceResidue(e);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->Path, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name);
    EXPECT_EQ(items[0]->Hive, kHiveCurrentUser);
    EXPECT_EQ(items[0]->Display.find("卸载登记项"), std::string::npos);
    // Under a publisher that does not lead to it, the registration is listed.
    e.Publisher = "Microsoft\\Windows\\CurrentVersion";
    const ResidueList alone = scanForceResidue(e);
    ASSERT_EQ(alone.size(), 1u);
    expectRegistration(*alone[0], e);
}

namespace {

// The folders of this machine and user, named through an older interface than the one
// protectedDirs() asks, so that the two check each other.
std::vector<std::string> shellFolders() {
    const int csidls[] = {
        CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_PROGRAM_FILES,
        CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON, CSIDL_COMMON_APPDATA, CSIDL_STARTMENU, CSIDL_PROGRAMS,
        CSIDL_STARTUP, CSIDL_PROFILE, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_DOCUMENTS, CSIDL_TEMPLATES,
        CSIDL_SENDTO, CSIDL_RECENT, CSIDL_FAVORITES, CSIDL_MYMUSIC, CSIDL_MYPICTURES, CSIDL_MYVIDEO,
        CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS, CSIDL_WINDOWS, CSIDL_SYSTEM,
    };
    std::vector<std::string> out;
    for (int csidl : csidls) {
        wchar_t buf[MAX_PATH];
        if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf) == S_OK) out.push_back(fromWide(buf));
    }
    for (const char* var : {"TEMP", "TMP", "ProgramW6432", "CommonProgramW6432", "CommonProgramFiles(x86)",
                            "ProgramData", "PUBLIC", "USERPROFILE"})
        if (!getEnv(var).empty()) out.push_back(getEnv(var));
    out.push_back(getEnv("LOCALAPPDATA") + "\\Programs");
    out.push_back(tempBase());
    return out;
}

}  // namespace

TEST(ProtectedDirs, NameThisMachinesFolders) {
    const ProtectedDirs dirs = protectedDirs();
    const std::vector<std::string> folders = shellFolders();
    ASSERT_GE(folders.size(), 25u);
    for (const std::string& folder : folders) EXPECT_TRUE(isProtectedDir(folder, dirs)) << folder;
    // Every profile, including one no other list names, and the folders above the user's.
    const std::string profile = getEnv("USERPROFILE");
    EXPECT_TRUE(isProtectedDir(parentPath(profile), dirs));
    EXPECT_TRUE(isProtectedDir(parentPath(profile) + "\\Someone Else", dirs));
    EXPECT_TRUE(isProtectedDir(parentPath(getEnv("APPDATA")), dirs));
    // What programs install into is not protected.
    TempDir temp;
    for (const std::string& folder :
         {temp.path(), getEnv("ProgramFiles") + "\\Vendor", getEnv("LOCALAPPDATA") + "\\Programs\\Vendor",
          getEnv("APPDATA") + "\\Vendor", getEnv("ProgramData") + "\\Vendor\\App", profile + "\\Games"})
        EXPECT_FALSE(isProtectedDir(folder, dirs)) << folder;
}

TEST(ProtectedDirs, ProtectedFoldersContributeNothing) {
    // A short name's spelling of a folder, as a registration might carry it.
    const auto shortName = [](const std::string& path) {
        wchar_t buf[MAX_PATH];
        const DWORD n = GetShortPathNameW(u16(path), buf, MAX_PATH);
        return n > 0 && n < MAX_PATH ? fromWide(buf, n) : path;
    };
    const std::string profile = getEnv("USERPROFILE");
    const std::string local = getEnv("LOCALAPPDATA");
    CreateDirectoryW(u16(local + "\\Programs"), nullptr);
    const std::vector<std::string> folders = {
        "C:\\",
        getEnv("ProgramFiles"),
        getEnv("ProgramFiles(x86)"),
        getEnv("CommonProgramFiles"),
        getEnv("ProgramData"),
        parentPath(profile),
        profile,
        profile + "\\AppData",
        getEnv("APPDATA"),
        local,
        local + "\\Programs",
        tempBase(),
        getEnv("APPDATA") + "\\Microsoft\\Windows\\Start Menu",
        getEnv("PUBLIC"),
    };
    std::vector<std::unique_ptr<ProbeFile>> probes;
    for (const std::string& folder : folders) {
        ASSERT_TRUE(isAbsolutePath(folder)) << folder;
        probes.push_back(std::make_unique<ProbeFile>(folder));
        EXPECT_TRUE(probes.back()->made()) << folder;
    }
    for (const std::string& folder : folders) {
        for (const std::string& location :
             {folder, "\"" + folder + "\"", folder + "\\", toLower(folder), shortName(folder), folder + ".",
              folder + "\\Vendor\\.."}) {
            SCOPED_TRACE(location);
            EXPECT_EQ(fileCount(scanResidue(entryAt(location))), 0u);
        }
        // An uninstaller lying directly in the folder.
        const Entry e = registered(kHiveCurrentUser, kView64, "\"" + folder + "\\unins000.exe\" /S");
        EXPECT_EQ(fileCount(scanForceResidue(e)), 0u) << folder;
    }
    // The same walk does list a folder of a program's own there.
    TempDir own(getEnv("ProgramData"));
    own.file("settings.ini");
    EXPECT_EQ(fileCount(scanResidue(entryAt(own.path()))), 1u);
}

namespace {

#ifndef IO_REPARSE_TAG_MOUNT_POINT
#define IO_REPARSE_TAG_MOUNT_POINT 0xA0000003L
#endif

// Turns an empty folder into a junction to `target` (a mount point reparse point, what
// "mklink /J" makes). False when the file system does not allow it.
bool makeJunction(const std::string& link, const std::string& target) {
    if (!CreateDirectoryW(u16(link), nullptr)) return false;
    HANDLE h = CreateFileW(u16(link), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::u16string sub = u"\\??\\" + utf8ToUtf16(target);
    const std::u16string print = utf8ToUtf16(target);
    // Header (8 bytes), four name offsets and lengths (8 bytes), both names with a NUL each.
    const std::size_t names = (sub.size() + 1 + print.size() + 1) * 2;
    std::vector<std::uint8_t> buf(16 + names, 0);
    const auto put16 = [&](std::size_t at, std::size_t v) {
        buf[at] = static_cast<std::uint8_t>(v);
        buf[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buf.data(), &tag, 4);
    put16(4, 8 + names);               // ReparseDataLength
    put16(8, 0);                       // SubstituteNameOffset
    put16(10, sub.size() * 2);         // SubstituteNameLength
    put16(12, (sub.size() + 1) * 2);   // PrintNameOffset
    put16(14, print.size() * 2);       // PrintNameLength
    std::memcpy(buf.data() + 16, sub.data(), sub.size() * 2);
    std::memcpy(buf.data() + 16 + (sub.size() + 1) * 2, print.data(), print.size() * 2);
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr,
                                    0, &returned, nullptr);
    CloseHandle(h);
    if (!ok) RemoveDirectoryW(u16(link));
    return ok;
}

}  // namespace

// Folder links: an install folder that is a link is one item; a link inside the walk is
// listed like a file and never entered. Windows gets junctions made by the test. Wine 8
// cannot make junctions (FSCTL_SET_REPARSE_POINT fails with ERROR_NOT_SUPPORTED, and so
// does "mklink /J"), but it reports a Unix symbolic link to a folder as a folder with
// FILE_ATTRIBUTE_REPARSE_POINT; the build makes such links in QLM_TEST_LINK_DIR.
TEST(ResidueScanLinks, LinksAreListedAndNeverEntered) {
    TempDir temp;
    std::string base = temp.path();
    temp.file("target\\inside.txt");
    temp.file("target\\sub\\deep.txt");
    temp.file("install\\a.txt");
    temp.file("install\\z.txt");
    const bool junctions = makeJunction(base + "\\rootlink", base + "\\target") &&
                           makeJunction(base + "\\install\\linked", base + "\\target");
    if (!junctions) {
#ifdef QLM_TEST_LINK_DIR
        base = QLM_TEST_LINK_DIR;
#else
        GTEST_SKIP() << "no junctions on this file system and no links made by the build";
#endif
    }
    // The links really are links here, or the test would prove nothing.
    for (const char* link : {"\\rootlink", "\\install\\linked"}) {
        const DWORD attrs = GetFileAttributesW(u16(base + link));
        ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES) << base + link;
        ASSERT_TRUE(attrs & FILE_ATTRIBUTE_REPARSE_POINT) << base + link;
        ASSERT_TRUE(attrs & FILE_ATTRIBUTE_DIRECTORY) << base + link;
    }
    ASSERT_NE(GetFileAttributesW(u16(base + "\\rootlink\\inside.txt")), INVALID_FILE_ATTRIBUTES);

    const ResidueList root = scanResidue(entryAt(base + "\\rootlink"));
    expectFileItems(root, 0, {base + "\\rootlink"});
    EXPECT_EQ(root.size(), 1u);
    const ResidueList inner = scanResidue(entryAt(base + "\\install"));
    expectFileItems(inner, 0, {base + "\\install\\a.txt", base + "\\install\\linked", base + "\\install\\z.txt"});
    EXPECT_EQ(inner.size(), 3u);
    // The folder the links point to is walked as usual when named itself.
    EXPECT_EQ(fileCount(scanResidue(entryAt(base + "\\target"))), 2u);
}

#ifdef QLM_TEST_LINK_DIR
// Two names differing only in case can only be made outside Windows: the build makes them
// on the Unix side, where Wine lists both.
TEST(ResidueScanLinks, NamesDifferingOnlyInCaseAreListedOnce) {
    const std::string dir = std::string(QLM_TEST_LINK_DIR) + "\\case";
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(u16(dir + "\\*.txt"), &fd);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do names.push_back(fromWide(fd.cFileName));
    while (FindNextFileW(find, &fd));
    FindClose(find);
    ASSERT_EQ(names.size(), 2u) << "the folder must show both spellings";
    EXPECT_EQ(pathsOf(scanResidue(entryAt(dir))), std::vector<std::string>{dir + "\\README.TXT"});
}
#endif
