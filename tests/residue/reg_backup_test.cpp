// Registry backups against the real registry of the test prefix: what is written, what
// is refused, and that the system's own regedit restores every key exactly from the file.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "residue/reg_backup.h"
#include "support/files.h"
#include "support/registry_fixture.h"

using namespace regfix;

namespace {

// Every key the tests write sits below this path, in one base key per hive and view that the
// fixture creates.
const std::string kBase = "Software\\QlmBackupTest";

// One key of a tree, by its path below the tree's top ("" for the top itself).
struct KeyDef {
    // Path of the key below the tree's top, with backslashes between levels. An empty string means
    // the top key itself.
    std::string sub;
    // The values of this key only; an empty list still makes the key exist.
    std::vector<Value> values;
};
using Tree = std::vector<KeyDef>;

// Everything below a key as the registry holds it: relative key path -> values sorted by
// name, each as (name, type, bytes). Reads every value and every subkey, so anything extra
// or missing shows.
using ValueTuple = std::tuple<std::string, DWORD, std::vector<std::uint8_t>>;
using Snapshot = std::map<std::string, std::vector<ValueTuple>>;

// Walks the key depth first, recording every value and subkey under rel. It returns false on the
// first enumeration or open error, and the caller then discards what was gathered.
bool snapshotInto(HKEY key, const std::string& rel, std::uint32_t view, Snapshot& out) {
    // The entry is created before any value is read, so a key with no values still appears in the
    // snapshot. That is how an extra or missing empty key shows up.
    std::vector<ValueTuple>& values = out[rel];
    for (DWORD i = 0;; ++i) {
        // A value whose name or data does not fit these buffers makes RegEnumValueW fail, and the
        // whole snapshot then fails instead of holding truncated bytes.
        wchar_t name[16384];
        std::vector<BYTE> data(1 << 16);
        DWORD nameLen = 16384, dataLen = static_cast<DWORD>(data.size()), type = 0;
        const LONG rc = RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data.data(), &dataLen);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return false;
        // Only the first dataLen bytes are kept, so a value that is shorter than the buffer keeps
        // its exact length.
        values.emplace_back(fromWide(name, nameLen), type, std::vector<std::uint8_t>(data.begin(), data.begin() + dataLen));
    }
    // Sorted so that two snapshots compare equal regardless of the order the registry enumerates
    // values in.
    std::sort(values.begin(), values.end());
    std::vector<std::string> subs;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD len = 256;
        const LONG rc = RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return false;
        subs.push_back(fromWide(name, len));
    }
    for (const std::string& s : subs) {
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, u16(s), 0, KEY_READ | view, &sub) != ERROR_SUCCESS) return false;
        // Child paths extend rel with a backslash, except at the top. For example, "Sub" and then
        // "Deeper" give "Sub\\Deeper".
        const bool ok = snapshotInto(sub, rel.empty() ? s : rel + "\\" + s, view, out);
        RegCloseKey(sub);
        if (!ok) return false;
    }
    return true;
}

// Empty when the key does not exist.
Snapshot snapshot(std::uintptr_t root, const std::string& path, std::uint32_t view) {
    Snapshot s;
    HKEY key = nullptr;
    if (RegOpenKeyExW(rootHandle(root), u16(path), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return s;
    const bool ok = snapshotInto(key, "", view, s);
    RegCloseKey(key);
    // A partly read tree is thrown away, so a read failure looks the same as a missing key.
    if (!ok) s.clear();
    return s;
}

// Builds the snapshot that writeTree should produce for the tree, with values as (name, type,
// bytes) sorted the same way snapshotInto sorts them.
Snapshot expected(const Tree& tree) {
    Snapshot s;
    for (const KeyDef& k : tree) {
        auto& values = s[k.sub];
        for (const Value& v : k.values) values.emplace_back(v.name, v.type, v.data);
        // Parents are added with operator[], which only default-constructs missing entries. For
        // "Sub\\Deeper\\Deepest" this adds "Sub" and "Sub\\Deeper", and the values of "Sub" stay
        // as they are.
        std::sort(values.begin(), values.end());
        // Parents of a listed key exist too.
        for (std::size_t cut = k.sub.find('\\'); cut != std::string::npos; cut = k.sub.find('\\', cut + 1))
            s[k.sub.substr(0, cut)];
    }
    return s;
}

// Creates each key of the tree below top in the given view and sets its values. It stops at the
// first key it cannot create, but it tries every value even after one has failed.
bool writeTree(std::uintptr_t root, std::uint32_t view, const std::string& top, const Tree& tree) {
    bool ok = true;
    for (const KeyDef& k : tree) {
        const std::string path = k.sub.empty() ? top : top + "\\" + k.sub;
        HKEY key = nullptr;
        if (RegCreateKeyExW(rootHandle(root), u16(path), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return false;
        for (const Value& v : k.values) {
            // Only v.data.size() bytes are passed to the registry. The four 0xFF bytes after them
            // mean that a read past that length would find non-zero bytes rather than a
            // terminator, and the snapshot comparison would then show the change.
            std::vector<std::uint8_t> guarded = v.data;
            guarded.insert(guarded.end(), {0xFF, 0xFF, 0xFF, 0xFF});
            // Empty data is passed as a null pointer with length zero. The set call comes before
            // "&& ok", so a failure earlier in the loop does not skip the remaining values.
            ok = RegSetValueExW(key, u16(v.name), 0, v.type, v.data.empty() ? nullptr : guarded.data(),
                                static_cast<DWORD>(v.data.size())) == ERROR_SUCCESS &&
                 ok;
        }
        RegCloseKey(key);
    }
    return ok;
}

// Deterministic filler bytes; the multiplication wraps through the cast. For example, b[0]=3,
// b[1]=10, and b[37]=262 mod 256=6.
std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

// A tree with every kind of value the registry can hold, awkward names and nesting.
Tree everyValueTree() {
    // Mixes string values with odd lengths, inner NULs, a lone surrogate, and mismatched sizes for
    // fixed-width types. The backup has to carry raw bytes, not reinterpret them.
    return {
        {"",
         {
             sz("", "default value"),
             sz("Plain", "text"),
             sz("a\"b\\c", "C:\\Program Files\\x \"y\""),
             sz("名称 😀", "卸载程序 😀"),
             sz("=[x];@", "a=b;c]"),
             sz("EmptyText", ""),
             sz(std::string(200, 'n'), "long name"),
             rawString("NoNul", REG_SZ, u"abc"),
             rawString("InnerNul", REG_SZ, std::u16string(u"ab\0cd\0", 6)),
             sz("LineBreaks", "a\r\nb\nc"),
             raw("OddBytes", REG_SZ, {'a', 0, 'b'}),
             raw("NoBytes", REG_SZ, {}),
             raw("LoneSurrogate", REG_SZ, {0x00, 0xD8, 0x41, 0x00, 0x00, 0x00}),
             expandSz("Expand", "%ProgramFiles%\\Vendor"),
             rawString("Multi", REG_MULTI_SZ, std::u16string(u"one\0two\0\0", 9)),
             raw("Binary", REG_BINARY, bytes(300)),
             raw("EmptyBinary", REG_BINARY, {}),
             dword("Dword", 0xDEADBEEF),
             raw("ShortDword", REG_DWORD, {0x34, 0x12}),
             raw("BigEndian", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}),
             raw("Link", REG_LINK, {'\\', 0, 'x', 0}),
             raw("ResourceList", REG_RESOURCE_LIST, bytes(20)),
             raw("Descriptor", REG_FULL_RESOURCE_DESCRIPTOR, bytes(9)),
             raw("Requirements", REG_RESOURCE_REQUIREMENTS_LIST, bytes(5)),
             raw("Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0x80}),
             raw("ShortQword", REG_QWORD, {1, 2, 3}),
             raw("None", REG_NONE, {}),
             raw("NoneData", REG_NONE, {0, 1, 2}),
             raw("Custom", 0x12345, {9, 8}),
         }},
        {"Empty", {}},
        {"Sub", {dword("", 7), sz("Inside", "sub value")}},
        {"Sub\\Deeper\\Deepest", {raw("Bin", REG_BINARY, {1})}},
        {"名字 with space", {sz("x", "y")}},
        {"a]b[c", {sz("k", "v")}},
        {"q\"=;@", {}},
    };
}

// The differences between two snapshots, one line each; empty when they are equal.
std::string differences(const Snapshot& want, const Snapshot& got) {
    // Values are compared as whole (name, type, bytes) tuples. A value whose bytes differ is
    // therefore reported twice, once as missing or changed and once as extra or changed.
    std::string out;
    for (const auto& [key, values] : want) {
        auto it = got.find(key);
        // A missing key skips its value checks; its values are covered by this one line.
        if (it == got.end()) {
            out += "missing key " + key + "\n";
            continue;
        }
        for (const ValueTuple& v : values)
            if (std::find(it->second.begin(), it->second.end(), v) == it->second.end())
                out += "key " + key + ": value \"" + std::get<0>(v) + "\" missing or changed\n";
        for (const ValueTuple& v : it->second)
            if (std::find(values.begin(), values.end(), v) == values.end())
                out += "key " + key + ": value \"" + std::get<0>(v) + "\" extra or changed\n";
    }
    // Keys present only in got are reported last.
    for (const auto& [key, values] : got)
        if (!want.count(key)) out += "extra key " + key + "\n";
    return out;
}

// Wine's regedit, unlike Windows', adds a NUL unit to string-typed hex data that does not
// end in one (it overwrites the odd byte of data of odd size). The file holds the exact
// bytes either way (checked separately); under Wine the restored value is compared with
// what Wine's importer makes of them.
bool underWine() {
    // The probe looks for an export that only Wine's ntdll has; this decides which expected
    // snapshot the restore is compared with.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Takes the snapshot by value and returns a copy adjusted to what Wine's regedit import produces
// for string-typed data.
Snapshot asWineImports(Snapshot s) {
    for (auto& [key, values] : s) {
        for (ValueTuple& v : values) {
            const DWORD type = std::get<1>(v);
            std::vector<std::uint8_t>& d = std::get<2>(v);
            // Only string types with data are touched, and empty data is left unchanged.
            if ((type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) || d.empty()) continue;
            const std::size_t units = d.size() / 2;
            // Only the last whole UTF-16 unit is checked; the odd trailing byte of odd-sized data
            // is ignored here.
            const bool endsInNul = units > 0 && d[2 * units - 2] == 0 && d[2 * units - 1] == 0;
            if (endsInNul) continue;
            // The data grows by two bytes and the unit after the last whole one becomes NUL,
            // so the odd byte of data of odd size is lost (the byte after it reads 0).
            d.resize(d.size() + 2, 0);
            // Worked example: OddBytes {'a',0,'b'} has 3 bytes and units=1. It grows to 5 bytes,
            // and d[2], which held 'b', becomes 0, giving {'a',0,0,0,0}. NoNul ("abc", 6 bytes)
            // gains 0,0 and becomes 8 bytes.
            d[2 * units] = 0;
            d[2 * units + 1] = 0;
        }
        // Re-sorted after the edits so the value order matches what snapshot builds.
        std::sort(values.begin(), values.end());
    }
    return s;
}

// Reads the whole file in 64 KiB chunks; a file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::vector<std::uint8_t> out;
    HANDLE h = CreateFileW(u16(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    BYTE buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.insert(out.end(), buf, buf + got);
    CloseHandle(h);
    return out;
}

// The file's text after its byte-order mark, as UTF-8; empty when the mark is missing.
std::string readRegText(const std::string& path) {
    const std::vector<std::uint8_t> b = readFile(path);
    // The file must start with the little-endian UTF-16 byte-order mark FF FE; otherwise the
    // result is empty and every later find in the tests fails.
    if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xFE) return {};
    std::u16string u;
    // Each pair of bytes is combined low byte first. A trailing odd byte is dropped.
    for (std::size_t i = 2; i + 1 < b.size(); i += 2) u.push_back(static_cast<char16_t>(b[i] | b[i + 1] << 8));
    return utf16ToUtf8(u);
}

// Imports a .reg file with the system's regedit, silently; returns its exit code.
DWORD importWithRegedit(const std::string& file) {
    // /S makes regedit import without prompting. The quotes keep a path with spaces as one
    // argument.
    std::wstring cmd = L"regedit.exe /S \"";
    cmd += u16(file);
    cmd += L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // 0xFFFFFFFF reports that the process could not be started.
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    // The wait is capped at 60 seconds. If regedit is still running, GetExitCodeProcess reports
    // STILL_ACTIVE, which is non-zero and fails the caller's check for 0.
    WaitForSingleObject(pi.hProcess, 60000);
    // This value stays if GetExitCodeProcess fails, so that case also reads as non-zero.
    DWORD code = 0xFFFFFFFE;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
}

// Opening with read access is the only test of existence, so a key that exists but cannot be read
// counts as absent.
bool keyPresent(std::uintptr_t root, const std::string& path, std::uint32_t view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(rootHandle(root), u16(path), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(u16(folder + "\\*"), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        // Directory entries, including "." and "..", are skipped; only plain file names are kept.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fromWide(fd.cFileName));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    // Sorted so that two listings of the same folder compare equal.
    std::sort(names.begin(), names.end());
    return names;
}

class RegBackupTest : public ::testing::Test {
protected:
    // Fails at once when no backup folder is known. It then creates the base key in the current
    // user's 64-bit view and in both local-machine views, which the tests write below.
    void SetUp() override {
        ASSERT_FALSE(backupFolder().empty());
        for (const auto& [root, view] : {std::pair{kHiveCurrentUser, kView64}, std::pair{kHiveLocalMachine, kView64},
                                         std::pair{kHiveLocalMachine, kView32}})
            bases_.emplace_back(root, view, kBase, std::vector<Value>{});
        for (const TempKey& b : bases_) ASSERT_TRUE(b.ok());
    }
    std::vector<TempKey> bases_;
};

}  // namespace

// Writes the same tree into three hive/view pairs, backs them up into one file, deletes them,
// re-imports the file with regedit, and compares each tree with its state before deletion.
TEST_F(RegBackupTest, RegeditRestoresEveryKeyExactlyInItsOwnView) {
    const Tree tree = everyValueTree();
    const struct {
        std::uintptr_t root;
        std::uint32_t view;
        std::string path;
    } keys[] = {
        {kHiveCurrentUser, kView64, kBase + "\\User Tool"},
        {kHiveLocalMachine, kView64, kBase + "\\Tool64"},
        {kHiveLocalMachine, kView32, kBase + "\\Tool32"},
    };
    std::vector<RegKeyRef> refs;
    std::vector<Snapshot> before;
    for (const auto& k : keys) {
        ASSERT_TRUE(writeTree(k.root, k.view, k.path, tree)) << k.path;
        before.push_back(snapshot(k.root, k.path, k.view));
        // Checks the write itself first, so that a later difference can only come from the backup
        // or the import.
        ASSERT_EQ(before.back(), expected(tree)) << k.path << ": the fixture itself is not as written";
        refs.push_back({k.root, k.path, k.view});
    }
    // The two HKLM views are really apart.
    ASSERT_FALSE(keyPresent(kHiveLocalMachine, kBase + "\\Tool32", kView64));
    ASSERT_FALSE(keyPresent(kHiveLocalMachine, kBase + "\\Tool64", kView32));

    const RegBackup backup = backupRegKeys(refs, "Backup Test");
    ASSERT_FALSE(backup.file.empty());
    // saved holds one flag per ref, in the same order as refs.
    EXPECT_EQ(backup.saved, std::vector<bool>(3, true));
    // rfind with position 0 only matches at the start, so this checks that the file path begins
    // with the backup folder.
    EXPECT_EQ(backup.file.rfind(backupFolder() + "\\", 0), 0u) << backup.file;
    EXPECT_TRUE(backup.file.ends_with(" Backup Test.reg")) << backup.file;

    const std::string text = readRegText(backup.file);
    ASSERT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\r\n\r\n")) << text.substr(0, 80);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\" + kBase + "\\User Tool]\r\n"), std::string::npos);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\" + kBase + "\\Tool64]\r\n"), std::string::npos);
    // The 32-bit view's key under its real path, whatever letter case the system keeps.
    const std::string lower = toLower(text);
    // A key from the 32-bit view has to be written under its Wow6432Node path, or regedit would
    // restore it into the 64-bit view.
    EXPECT_NE(lower.find(toLower("[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\QlmBackupTest\\Tool32]\r\n")),
              std::string::npos);
    EXPECT_NE(lower.find(toLower("[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\QlmBackupTest\\Tool32\\Sub\\Deeper\\Deepest]\r\n")),
              std::string::npos);
    // Any double LF means that a line ended in a bare LF.
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << "every line ends in CRLF";
    // Exact bytes for what Wine's importer adjusts (see asWineImports).
    EXPECT_NE(text.find("\r\n\"NoNul\"=hex(1):61,00,62,00,63,00\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n\"OddBytes\"=hex(1):61,00,62\r\n"), std::string::npos);

    // The keys are removed first, so the values found after the import can only have come from the
    // file.
    for (const auto& k : keys) ASSERT_TRUE(deleteKeyTree(k.root, k.path, k.view));
    for (const auto& k : keys) ASSERT_FALSE(keyPresent(k.root, k.path, k.view));

    ASSERT_EQ(importWithRegedit(backup.file), 0u);
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        // The same Wine adjustment is applied to the expected snapshot for all three keys.
        const Snapshot want = underWine() ? asWineImports(before[i]) : before[i];
        EXPECT_EQ(differences(want, snapshot(keys[i].root, keys[i].path, keys[i].view)), "") << keys[i].path;
    }
    EXPECT_FALSE(keyPresent(kHiveLocalMachine, kBase + "\\Tool32", kView64)) << "restored into the wrong view";
    EXPECT_FALSE(keyPresent(kHiveLocalMachine, kBase + "\\Tool64", kView32)) << "restored into the wrong view";
}

// A key is saved only when it and everything below it was read and can be written to the file.
// Refs that fail produce a false flag, and nothing of them appears in the file.
TEST_F(RegBackupTest, OnlyKeysReadCompletelyAreSaved) {
    TempKey good(kHiveCurrentUser, kView64, kBase + "\\Good", {sz("v", "1")});
    TempKey denied(kHiveCurrentUser, kView64, kBase + "\\Denied", {sz("v", "2")});
    TempKey deniedInside(kHiveCurrentUser, kView64, kBase + "\\Denied\\Locked", {sz("v", "3")});
    TempKey badName(kHiveCurrentUser, kView64, kBase + "\\BadName", {sz("line\nbreak", "x")});
    TempKey badSubName(kHiveCurrentUser, kView64, kBase + "\\BadSub\\a\nb", {});
    ASSERT_TRUE(good.ok() && denied.ok() && deniedInside.ok() && badName.ok() && badSubName.ok());
    // DeniedKey makes the nested key unreadable, so the parent Denied fails as a whole, not just
    // its child.
    DeniedKey lock(kHiveCurrentUser, kView64, kBase + "\\Denied\\Locked");
    ASSERT_TRUE(lock.ok());

    const std::vector<RegKeyRef> refs = {
        {kHiveCurrentUser, kBase + "\\Good", kView64},
        {kHiveCurrentUser, kBase + "\\Missing", kView64},
        {kHiveCurrentUser, kBase + "\\Denied", kView64},    // a subkey cannot be read
        {kHiveCurrentUser, kBase + "\\BadName", kView64},   // a value name the file cannot hold
        {kHiveCurrentUser, kBase + "\\BadSub", kView64},    // a subkey name the file cannot hold
        {0x80000000, "Software\\Classes", kView64},         // not a root we delete from
        {kHiveCurrentUser, "", kView64},                    // the whole hive
    };
    const RegBackup backup = backupRegKeys(refs, "Partial");
    // Only Good is saved. The missing key, the unreadable subtree, the names holding a line break,
    // the other root and the whole-hive ref are all refused.
    EXPECT_EQ(backup.saved, (std::vector<bool>{true, false, false, false, false, false, false}));
    ASSERT_FALSE(backup.file.empty());
    const std::string text = readRegText(backup.file);
    // The text includes the value line right after the header, checking both the layout and the
    // value.
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\" + kBase + "\\Good]\r\n\"v\"=\"1\"\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Denied"), std::string::npos) << text;
    EXPECT_EQ(text.find("BadName"), std::string::npos) << text;
    EXPECT_EQ(text.find("BadSub"), std::string::npos) << text;
}

TEST_F(RegBackupTest, NothingReadableWritesNoFile) {
    // Compares the folder listing before and after the call, so no file, even an empty one, may be
    // left behind.
    const std::vector<std::string> before = filesIn(backupFolder());
    const RegBackup backup = backupRegKeys({{kHiveCurrentUser, kBase + "\\Missing", kView64}}, "Nothing");
    EXPECT_TRUE(backup.file.empty());
    EXPECT_EQ(backup.saved, std::vector<bool>{false});
    EXPECT_EQ(filesIn(backupFolder()), before);
    // An empty ref list also yields no file.
    EXPECT_TRUE(backupRegKeys({}, "Nothing").file.empty());
}

TEST_F(RegBackupTest, EveryRunGetsANewFileWithASafeName) {
    TempKey key(kHiveCurrentUser, kView64, kBase + "\\Runs", {sz("v", "first")});
    ASSERT_TRUE(key.ok());
    const std::vector<RegKeyRef> refs = {{kHiveCurrentUser, kBase + "\\Runs", kView64}};
    // The label includes characters that are not allowed in file names, to check how they are
    // replaced.
    const RegBackup first = backupRegKeys(refs, "Tool: <A/B>?");
    ASSERT_FALSE(first.file.empty());
    const std::vector<std::uint8_t> firstBytes = readFile(first.file);
    // Changes the value after the first backup, so the later files must hold the new data while
    // the first keeps its original bytes.
    ASSERT_TRUE(writeKey(kHiveCurrentUser, kBase + "\\Runs", kView64, {sz("v", "second")}));
    std::vector<std::string> files = {first.file};
    for (int i = 0; i < 3; ++i) {
        const RegBackup again = backupRegKeys(refs, "Tool: <A/B>?");
        ASSERT_FALSE(again.file.empty());
        files.push_back(again.file);
    }
    for (const std::string& f : files) {
        // Directly inside the backup folder, with the unsafe characters replaced.
        EXPECT_EQ(f.rfind(backupFolder() + "\\", 0), 0u) << f;
        const std::string name = f.substr(backupFolder().size() + 1);
        EXPECT_EQ(name.find_first_of("\\/:<>?*|\""), std::string::npos) << name;
        // Each of ":", "<", "/", ">" and "?" becomes "_". "Tool: <A/B>?" therefore becomes "Tool_
        // _A_B__", and the space is kept.
        EXPECT_NE(name.find("Tool_ _A_B__"), std::string::npos) << name;
    }
    std::vector<std::string> unique = files;
    std::sort(unique.begin(), unique.end());
    // After sorting, std::unique returning end means no two runs produced the same path.
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << "a file was reused";
    EXPECT_EQ(readFile(first.file), firstBytes) << "an earlier backup was overwritten";
    EXPECT_NE(readRegText(files.back()).find("\"v\"=\"second\""), std::string::npos);
}

TEST_F(RegBackupTest, NoKeyCountsAsSavedWhenTheFileCannotBeWritten) {
    TempKey key(kHiveCurrentUser, kView64, kBase + "\\Blocked", {sz("v", "1")});
    ASSERT_TRUE(key.ok());
    const std::string folder = backupFolder();
    // Removes the backup folder and creates its parent, so that the plain file created next can
    // take the folder's name.
    removeTree(folder);
    CreateDirectoryW(u16(folder.substr(0, folder.rfind('\\'))), nullptr);
    // A file where the folder should be.
    HANDLE h = CreateFileW(u16(folder), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    const RegBackup backup = backupRegKeys({{kHiveCurrentUser, kBase + "\\Blocked", kView64}}, "Blocked");
    // The blocking file is deleted before the checks, so a failing expectation does not leave it
    // in place for later tests.
    DeleteFileW(u16(folder));
    EXPECT_TRUE(backup.file.empty());
    // The key itself was readable, but without a written file its flag must still be false.
    EXPECT_EQ(backup.saved, std::vector<bool>{false});
}
