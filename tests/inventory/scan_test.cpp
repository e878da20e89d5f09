// The inventory scan against programs registered in the test prefix's real registry. Other
// registrations may exist in the prefix, so every check looks only at "QlmTest" programs.
#include <gtest/gtest.h>

#include "base/env.h"
#include "inventory/registry.h"
#include "inventory/scan.h"
#include "support/registry_fixture.h"

using namespace regfix;

namespace {

// Registers the values, then reads them back through readEntry as the scan would.
EntryPtr readValues(const std::vector<Value>& values) {
    // Every call reuses the same subkey name. k is destroyed only after the return value is built,
    // so readEntry sees the values, and the key is gone before the next call writes it again.
    const std::string path = uninstallKeyPath("QlmTestReadEntry");
    TempKey k(kHiveCurrentUser, kView64, path, values);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function, which
    // only works in a function returning void.
    EXPECT_TRUE(k.ok());
    const RegOpenResult r = regOpen(kHiveCurrentUser, path, kView64);
    EXPECT_TRUE(r.ok());
    // A failed open returns null, which callers would read the same way as a skipped registration,
    // so the EXPECT above is what reports it.
    if (!r.ok()) return nullptr;
    // The hive, view and path passed here are what end up in the entry's Hive, Wow64 and KeyPath,
    // as FillsEveryField checks.
    return readEntry(r.key.get(), kHiveCurrentUser, kView64, path);
}

// Takes the first list by value, so a shared base list stays the same for every case.
std::vector<Value> plus(std::vector<Value> values, const std::vector<Value>& more) {
    values.insert(values.end(), more.begin(), more.end());
    return values;
}

// Exact, case-sensitive match on Name, collecting every entry with that name in scan order.
std::vector<EntryPtr> named(const EntryList& list, const std::string& name) {
    std::vector<EntryPtr> out;
    for (const EntryPtr& e : list)
        if (e->Name == name) out.push_back(e);
    return out;
}

// Position of the first entry with that name, or -1; ScanAll.LocationOrderAndSharedUserView
// compares these positions.
std::ptrdiff_t indexOf(const EntryList& list, const std::string& name) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->Name == name) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

}  // namespace

// One registration with every field readEntry reads. DisplayName and InstallDate come back
// trimmed, and InstallDate is also formatted. InstallLocation, stored as an expandable string,
// comes back expanded, and the MsiExec uninstall command sets IsMsiexec.
TEST(ReadEntry, FillsEveryField) {
    const EntryPtr e = readValues({
        sz("DisplayName", "  QlmTest 完整 App "),
        sz("Publisher", "QlmTest 出版社"),
        sz("DisplayVersion", "1.2.3"),
        sz("InstallDate", " 20230507 "),
        dword("EstimatedSize", 123456),
        expandSz("InstallLocation", "%ProgramFiles%\\QlmTest App"),
        sz("UninstallString", "MsiExec.exe /X{11111111-2222-3333-4444-555555555555}"),
        sz("QuietUninstallString", "MsiExec.exe /qn /X{11111111-2222-3333-4444-555555555555}"),
        sz("DisplayIcon", "C:\\QlmTest\\app.exe,2"),
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Name, "QlmTest 完整 App");
    EXPECT_EQ(e->Publisher, "QlmTest 出版社");
    EXPECT_EQ(e->Version, "1.2.3");
    EXPECT_EQ(e->InstallDateRaw, "20230507");
    EXPECT_EQ(e->InstallDate, "2023/5/7");
    EXPECT_EQ(e->SizeKB, 123456u);
    EXPECT_EQ(e->InstallLocation, getEnv("ProgramFiles") + "\\QlmTest App");
    EXPECT_EQ(e->UninstallString, "MsiExec.exe /X{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(e->QuietUninstall, "MsiExec.exe /qn /X{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(e->DisplayIcon, "C:\\QlmTest\\app.exe,2");
    EXPECT_EQ(e->KeyPath, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QlmTestReadEntry");
    EXPECT_EQ(e->Hive, kHiveCurrentUser);
    EXPECT_EQ(e->Wow64, kView64);
    EXPECT_TRUE(e->IsMsiexec);
    // DisplayIcon is kept whole, with its ",2" suffix, and IconIndex stays at -1.
    EXPECT_EQ(e->IconIndex, -1);
}

// Pins when readEntry returns null. SystemComponent and NoDisplay hide an entry only as a DWORD
// equal to 1 under regGetDword's rules, so a two-byte 1 counts and the text "1" does not. A
// ParentKeyName hides it unless it is blank, and ReleaseType hides it only as text naming an
// update kind. DisplayName must be non-blank text: REG_EXPAND_SZ is accepted, but REG_MULTI_SZ
// counts the same as no name.
TEST(ReadEntry, SkipRules) {
    const std::vector<Value> base = {sz("DisplayName", "QlmTest Rules"),
                                     sz("UninstallString", "C:\\QlmTest\\uninst.exe")};
    struct Case {
        const char* what;
        std::vector<Value> values;
        bool shown;
    } cases[] = {
        {"plain", base, true},
        {"SystemComponent 1", plus(base, {dword("SystemComponent", 1)}), false},
        {"SystemComponent 0", plus(base, {dword("SystemComponent", 0)}), true},
        {"SystemComponent 2", plus(base, {dword("SystemComponent", 2)}), true},
        {"SystemComponent \"1\"", plus(base, {sz("SystemComponent", "1")}), true},
        {"SystemComponent 2-byte 1", plus(base, {raw("SystemComponent", REG_DWORD, {1, 0})}), false},
        {"NoDisplay 1", plus(base, {dword("NoDisplay", 1)}), false},
        {"NoDisplay 0", plus(base, {dword("NoDisplay", 0)}), true},
        {"NoDisplay \"1\"", plus(base, {sz("NoDisplay", "1")}), true},
        {"ParentKeyName", plus(base, {sz("ParentKeyName", "QlmTestParent")}), false},
        {"ParentKeyName blank", plus(base, {sz("ParentKeyName", "  ")}), true},
        {"ReleaseType Security Update", plus(base, {sz("ReleaseType", "Security Update")}), false},
        {"ReleaseType Hotfix", plus(base, {sz("ReleaseType", "Hotfix")}), false},
        {"ReleaseType Update Rollup", plus(base, {sz("ReleaseType", "Update Rollup")}), false},
        {"ReleaseType Service Pack", plus(base, {sz("ReleaseType", "Service Pack")}), true},
        {"ReleaseType as DWORD", plus(base, {dword("ReleaseType", 1)}), true},
        {"empty DisplayName",
         {sz("DisplayName", ""), sz("UninstallString", "C:\\QlmTest\\uninst.exe")}, false},
        {"blank DisplayName",
         {sz("DisplayName", " \t "), sz("UninstallString", "C:\\QlmTest\\uninst.exe")}, false},
        {"no DisplayName", {sz("UninstallString", "C:\\QlmTest\\uninst.exe")}, false},
        {"DisplayName as REG_EXPAND_SZ", {expandSz("DisplayName", "QlmTest Rules")}, true},
        {"DisplayName as REG_MULTI_SZ",
         {rawString("DisplayName", REG_MULTI_SZ, std::u16string(u"QlmTest\0\0", 9))}, false},
    };
    // Each case writes and reads the same subkey in turn, and Name is checked only for entries
    // that were kept.
    for (const auto& c : cases) {
        const EntryPtr e = readValues(c.values);
        EXPECT_EQ(e != nullptr, c.shown) << c.what;
        if (e) {
            EXPECT_EQ(e->Name, "QlmTest Rules") << c.what;
        }
    }
}

// SizeKB comes only from a REG_DWORD under regGetDword's rules, so the bytes 00 10 give 0x1000,
// while text or a QWORD gives 0. InstallDateRaw keeps the trimmed text even when it cannot be
// formatted, which leaves InstallDate empty, and a DWORD date leaves both empty. IsMsiexec looks
// only at UninstallString, not at the quiet command.
TEST(ReadEntry, SizeDateAndMsiexecTable) {
    struct Case {
        const char* what;
        std::vector<Value> values;
        std::uint32_t size;
        const char* dateRaw;
        const char* date;
        bool msi;
    } cases[] = {
        {"size as DWORD", {dword("EstimatedSize", 2048)}, 2048, "", "", false},
        {"size as text", {sz("EstimatedSize", "2048")}, 0, "", "", false},
        {"size as QWORD", {raw("EstimatedSize", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0})}, 0, "", "", false},
        {"size in 2 bytes", {raw("EstimatedSize", REG_DWORD, {0x00, 0x10})}, 0x1000, "", "", false},
        {"date", {sz("InstallDate", "20230507")}, 0, "20230507", "2023/5/7", false},
        {"date with dashes", {sz("InstallDate", "2023-05-07")}, 0, "2023-05-07", "", false},
        {"date in 1989", {sz("InstallDate", "19891231")}, 0, "19891231", "", false},
        {"date as DWORD", {dword("InstallDate", 20230507)}, 0, "", "", false},
        {"msiexec upper case", {sz("UninstallString", "\"C:\\Windows\\System32\\MSIEXEC.EXE\" /X{A}")},
         0, "", "", true},
        {"own uninstaller", {sz("UninstallString", "\"C:\\QlmTest\\uninst.exe\" /S")}, 0, "", "", false},
        {"msiexec only in the quiet command", {sz("QuietUninstallString", "msiexec /qn /X{A}")},
         0, "", "", false},
    };
    for (const auto& c : cases) {
        const EntryPtr e = readValues(plus({sz("DisplayName", "QlmTest Table")}, c.values));
        ASSERT_TRUE(e) << c.what;
        EXPECT_EQ(e->SizeKB, c.size) << c.what;
        EXPECT_EQ(e->InstallDateRaw, c.dateRaw) << c.what;
        EXPECT_EQ(e->InstallDate, c.date) << c.what;
        EXPECT_EQ(e->IsMsiexec, c.msi) << c.what;
    }
}

// scanAll reads the 64-bit machine view before the 32-bit one and keeps the first entry for each
// name-and-version dedup key. The upper-case 32-bit copy is therefore dropped, and the 64-bit
// subkey's KeyPath survives. Version 2.0 makes a different key, so that copy is kept and listed
// after the first.
TEST(ScanAll, FirstRegistrationWinsAcrossViews) {
    // Same program in both machine views, under different subkey names so that the kept
    // KeyPath shows which copy won; the 32-bit copy differs only in letter case.
    TempKey m64 = registerProgram(kHiveLocalMachine, kView64, "QlmTestDup64",
                                  {sz("DisplayName", "QlmTest Dup"), sz("DisplayVersion", "1.0a")});
    TempKey m32 = registerProgram(kHiveLocalMachine, kView32, "QlmTestDup32",
                                  {sz("DisplayName", "QLMTEST DUP"), sz("DisplayVersion", "1.0A")});
    // The same name with another version is another program.
    TempKey other = registerProgram(kHiveLocalMachine, kView32, "QlmTestDupOther",
                                    {sz("DisplayName", "QlmTest Dup"), sz("DisplayVersion", "2.0")});
    ASSERT_TRUE(m64.ok() && m32.ok() && other.ok());

    const EntryList all = scanAll();
    const auto dup = named(all, "QlmTest Dup");
    ASSERT_EQ(dup.size(), 2u);
    EXPECT_EQ(dup[0]->Version, "1.0a");
    EXPECT_EQ(dup[0]->Hive, kHiveLocalMachine);
    EXPECT_EQ(dup[0]->Wow64, kView64);
    EXPECT_EQ(dup[0]->KeyPath, uninstallKeyPath("QlmTestDup64"));
    EXPECT_EQ(dup[1]->Version, "2.0");
    EXPECT_EQ(dup[1]->Wow64, kView32);
    EXPECT_EQ(dup[1]->KeyPath, uninstallKeyPath("QlmTestDupOther"));
    // The dropped copy does not appear under its own spelling either, so it is discarded rather
    // than listed as a second entry.
    EXPECT_TRUE(named(all, "QLMTEST DUP").empty());
}

// Locations are scanned in the order machine 64-bit, machine 32-bit, then the user hive, which is
// read once from the 64-bit view. The program registered both in the machine's 32-bit view and per
// user keeps the machine copy, because it is read first.
TEST(ScanAll, LocationOrderAndSharedUserView) {
    TempKey user = registerProgram(kHiveCurrentUser, kView64, "QlmTestOrderUser",
                                   {sz("DisplayName", "QlmTest Order User")});
    TempKey m32 = registerProgram(kHiveLocalMachine, kView32, "QlmTestOrder32",
                                  {sz("DisplayName", "QlmTest Order 32")});
    TempKey m64 = registerProgram(kHiveLocalMachine, kView64, "QlmTestOrder64",
                                  {sz("DisplayName", "QlmTest Order 64")});
    // Registered per user and, in the 32-bit machine view, for the machine: the machine's
    // copy is read first.
    TempKey both32 = registerProgram(kHiveLocalMachine, kView32, "QlmTestBoth",
                                     {sz("DisplayName", "QlmTest Both"), sz("Publisher", "machine")});
    TempKey bothUser = registerProgram(kHiveCurrentUser, kView64, "QlmTestBoth",
                                       {sz("DisplayName", "QlmTest Both"), sz("Publisher", "user")});
    ASSERT_TRUE(user.ok() && m32.ok() && m64.ok() && both32.ok() && bothUser.ok());

    const EntryList all = scanAll();
    const std::ptrdiff_t i64 = indexOf(all, "QlmTest Order 64");
    const std::ptrdiff_t i32 = indexOf(all, "QlmTest Order 32");
    const std::ptrdiff_t iUser = indexOf(all, "QlmTest Order User");
    // Only i64 needs an ASSERT: once it is non-negative, a missing entry's -1 makes one of the two
    // EXPECT_LT checks fail.
    ASSERT_GE(i64, 0);
    EXPECT_LT(i64, i32);
    EXPECT_LT(i32, iUser);

    // The user's registry looks the same from both views; it is listed once, from the first.
    const auto userEntries = named(all, "QlmTest Order User");
    ASSERT_EQ(userEntries.size(), 1u);
    EXPECT_EQ(userEntries[0]->Hive, kHiveCurrentUser);
    EXPECT_EQ(userEntries[0]->Wow64, kView64);

    const auto bothEntries = named(all, "QlmTest Both");
    ASSERT_EQ(bothEntries.size(), 1u);
    EXPECT_EQ(bothEntries[0]->Publisher, "machine");
    EXPECT_EQ(bothEntries[0]->Hive, kHiveLocalMachine);
    EXPECT_EQ(bothEntries[0]->Wow64, kView32);
}

// A skipped registration does not take its dedup key, so the visible 32-bit copy with the same
// name and version still appears. The entry whose ReleaseType names an update never appears.
TEST(ScanAll, SkippedRegistrationDoesNotHideALaterCopy) {
    TempKey hidden = registerProgram(kHiveLocalMachine, kView64, "QlmTestHiddenCopy",
                                     {sz("DisplayName", "QlmTest Hidden Copy"),
                                      dword("SystemComponent", 1)});
    TempKey shown = registerProgram(kHiveLocalMachine, kView32, "QlmTestHiddenCopy",
                                    {sz("DisplayName", "QlmTest Hidden Copy")});
    TempKey update = registerProgram(kHiveLocalMachine, kView64, "QlmTestKB1",
                                     {sz("DisplayName", "QlmTest KB1"),
                                      sz("ReleaseType", "Security Update")});
    ASSERT_TRUE(hidden.ok() && shown.ok() && update.ok());

    const EntryList all = scanAll();
    const auto copies = named(all, "QlmTest Hidden Copy");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->Wow64, kView32);
    EXPECT_TRUE(named(all, "QlmTest KB1").empty());
}

// keyExists checks the registry at call time, so an Entry from an earlier scan reports false once
// its key is removed, and the next scan no longer lists it.
TEST(ScanAll, RegistrationRemovedIsGoneFromTheNextScan) {
    TempKey k = registerProgram(kHiveCurrentUser, kView64, "QlmTestRemoved",
                                {sz("DisplayName", "QlmTest Removed")});
    ASSERT_TRUE(k.ok());
    const auto before = named(scanAll(), "QlmTest Removed");
    ASSERT_EQ(before.size(), 1u);
    EXPECT_TRUE(keyExists(*before[0]));
    ASSERT_TRUE(k.remove());
    EXPECT_FALSE(keyExists(*before[0]));
    EXPECT_TRUE(named(scanAll(), "QlmTest Removed").empty());
}

// A location whose Uninstall key cannot be opened is skipped while the other locations are still
// listed. A single registration that cannot be opened is skipped without hiding its siblings.
// keyExists also reports false for a key that exists but cannot be opened.
TEST(ScanAll, KeysThatCannotBeOpenedAreSkipped) {
    TempKey m64 = registerProgram(kHiveLocalMachine, kView64, "QlmTestOpen64",
                                  {sz("DisplayName", "QlmTest Open 64")});
    TempKey m32 = registerProgram(kHiveLocalMachine, kView32, "QlmTestLocked32",
                                  {sz("DisplayName", "QlmTest Locked 32")});
    TempKey user = registerProgram(kHiveCurrentUser, kView64, "QlmTestOpenUser",
                                   {sz("DisplayName", "QlmTest Open User")});
    TempKey lockedUser = registerProgram(kHiveCurrentUser, kView64, "QlmTestLockedUser",
                                         {sz("DisplayName", "QlmTest Locked User")});
    ASSERT_TRUE(m64.ok() && m32.ok() && user.ok() && lockedUser.ok());
    // Declared after the registrations so that access returns before they are removed.
    DeniedKey deniedLocation(kHiveLocalMachine, kView32, kUninstallKeyPath);
    // Only this one registration is denied; QlmTestOpenUser, under the same parent, stays
    // readable.
    DeniedKey deniedRegistration(kHiveCurrentUser, kView64, lockedUser.path());
    ASSERT_TRUE(deniedLocation.ok() && deniedRegistration.ok());

    const EntryList all = scanAll();
    EXPECT_EQ(named(all, "QlmTest Open 64").size(), 1u);
    EXPECT_EQ(named(all, "QlmTest Open User").size(), 1u);
    EXPECT_TRUE(named(all, "QlmTest Locked 32").empty());
    EXPECT_TRUE(named(all, "QlmTest Locked User").empty());

    Entry locked;
    locked.Hive = kHiveCurrentUser;
    locked.Wow64 = kView64;
    locked.KeyPath = lockedUser.path();
    EXPECT_FALSE(keyExists(locked));  // present, but not ours to open
}
