// The demo installation against the real registry and file system: what the rows turn
// into, that the installer writes it in the right root and view with the right types,
// that every demo program carries its own icon, that a second --install is a no-op, and
// that removal takes away what it made and nothing else.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/handles.h"
#include "base/text.h"
#include "support/files.h"
#include "tools/demo/demo_install.h"
#include "tools/demo/demo_set.h"
#include "support/icon_pixels.h"

namespace {

// The folder holding the built demo programs and their .ico files. The installs below copy from
// it, and the icon checks read from it.
const std::string kSource = QLM_DEMO_SOURCE_DIR;

// User maps to HKCU and both machine hives map to HKLM. Only Machine32 takes the 32-bit view;
// Machine64 and User both use the 64-bit view.
HKEY rootOf(DemoHive h) { return h == DemoHive::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
REGSAM viewOf(DemoHive h) { return h == DemoHive::Machine32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

// True only when the key opens for reading in the given view. Any failure, such as access being
// denied, reads as absent. KeyHandle closes the key on return.
bool keyExists(HKEY root, const std::string& path, REGSAM view) {
    KeyHandle k;
    return RegOpenKeyExW(root, u16(path), 0, KEY_READ | view, k.put()) == ERROR_SUCCESS;
}

// Looks a value up by exact name in a key as the demo table describes it, not as the registry
// holds it. Returns null when the row does not write that value.
const DemoValue* valueOf(const DemoKey& k, const std::string& name) {
    for (const DemoValue& v : k.values) {
        if (v.name == name) return &v;
    }
    return nullptr;
}

// Throws instead of returning null, so a test that names a row the table lacks fails with the key
// name rather than dereferencing null.
const DemoProgram& row(const char* key, DemoHive hive) {
    const DemoProgram* p = findDemoProgram(key, hive);
    if (!p) throw std::runtime_error(std::string("no demo row ") + key);
    return *p;
}

// Reads the key back and compares every value, its type and its bytes, with what the row
// says; also that the key holds no other values.
void expectKeyHolds(const DemoKey& k) {
    SCOPED_TRACE(k.path);
    KeyHandle key;
    ASSERT_EQ(RegOpenKeyExW(rootOf(k.hive), u16(k.path), 0, KEY_READ | viewOf(k.hive), key.put()),
              ERROR_SUCCESS);
    // count receives the number of values the key holds. Any value the row does not list makes it
    // exceed k.values.size().
    DWORD count = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &count, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(count, k.values.size());
    for (const DemoValue& v : k.values) {
        SCOPED_TRACE(v.name);
        // The first query, with a null buffer, gets only the size in bytes. The second reads the
        // data into a buffer of exactly that size.
        DWORD type = 0, size = 0;
        ASSERT_EQ(RegQueryValueExW(key.get(), u16(v.name), nullptr, &type, nullptr, &size),
                  ERROR_SUCCESS);
        std::vector<BYTE> data(size);
        ASSERT_EQ(RegQueryValueExW(key.get(), u16(v.name), nullptr, &type, data.data(), &size),
                  ERROR_SUCCESS);
        if (v.type == DemoValue::Dword) {
            EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
            ASSERT_EQ(size, 4u);
            DWORD n;
            std::memcpy(&n, data.data(), 4);
            EXPECT_EQ(n, v.number);
        } else {
            EXPECT_EQ(type, static_cast<DWORD>(v.type == DemoValue::ExpandSz ? REG_EXPAND_SZ : REG_SZ));
            // Strings are compared as the bytes stored: UTF-16 including the terminator. A value
            // "ab" must therefore be 6 bytes, so a value written without its terminator fails the
            // size check.
            const std::u16string want = utf8ToUtf16(v.text) + u'\0';
            ASSERT_EQ(size, want.size() * 2);
            EXPECT_EQ(std::memcmp(data.data(), want.data(), size), 0) << v.text;
        }
    }
}


// The small icon an uninstaller's program list takes from an executable.
std::vector<std::uint32_t> smallIconOfExe(const std::string& path) {
    HICON small = nullptr;
    // ExtractIconExW returns how many icons it extracted. Zero, or a null handle, yields an empty
    // vector, which the callers treat as failure.
    if (ExtractIconExW(u16(path), 0, nullptr, &small, 1) == 0 || !small) return {};
    IconHandle owned(small);
    // Icons are compared by these pixel vectors, so two icons match only when their pixels are
    // equal.
    return iconPixels(owned.get()).px;
}

// Loads the .ico file at side by side pixels. Returns an empty vector when loading fails.
std::vector<std::uint32_t> iconOfIcoFile(const std::string& path, int side) {
    IconHandle icon(static_cast<HICON>(
        LoadImageW(nullptr, u16(path), IMAGE_ICON, side, side, LR_LOADFROMFILE)));
    return icon ? iconPixels(icon.get()).px : std::vector<std::uint32_t>{};
}

// Strips a trailing ",N" and surrounding quotes from a DisplayIcon text.
std::string iconPath(std::string text) {
    // Removes the text from the last comma on only when nothing but digits and minus signs follows
    // it. For example, "\"C:\\a.exe\",0" first becomes "\"C:\\a.exe\"", while a comma followed by
    // other text, as in "C:\\a,b.exe", stays.
    const std::size_t comma = text.rfind(',');
    if (comma != std::string::npos && text.find_first_not_of("-0123456789", comma + 1) == std::string::npos) {
        text.erase(comma);
    }
    // Quotes are removed only when, after the index is gone, the text both starts and ends with
    // one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

}  // namespace

// The table itself offers what the program list and the later features must meet.
TEST(DemoSet, CoversTheCasesOfARealMachine) {
    // Each entry pairs a case name with a predicate. The loop below requires at least one table
    // row to satisfy each predicate.
    std::map<std::string, std::function<bool(const DemoProgram&)>> wanted = {
        {"HKLM 64-bit registration", [](const DemoProgram& p) { return p.hive == DemoHive::Machine64 && demoListed(p); }},
        {"HKLM 32-bit registration", [](const DemoProgram& p) { return p.hive == DemoHive::Machine32 && demoListed(p); }},
        {"HKCU registration", [](const DemoProgram& p) { return p.hive == DemoHive::User && demoListed(p); }},
        {"per-user folder", [](const DemoProgram& p) { return p.folder && p.base == DemoBase::UserPrograms; }},
        {"Program Files (x86) folder", [](const DemoProgram& p) { return p.folder && p.base == DemoBase::ProgramFilesX86; }},
        {"icon: none", [](const DemoProgram& p) { return p.folder && p.icon == DemoIcon::None; }},
        {"icon: exe", [](const DemoProgram& p) { return p.icon == DemoIcon::Exe; }},
        {"icon: exe,0", [](const DemoProgram& p) { return p.icon == DemoIcon::ExeIndex; }},
        {"icon: \"exe\"", [](const DemoProgram& p) { return p.icon == DemoIcon::QuotedExe; }},
        {"icon: \"exe\",0", [](const DemoProgram& p) { return p.icon == DemoIcon::QuotedExeIndex; }},
        {"icon: .ico", [](const DemoProgram& p) { return p.icon == DemoIcon::IcoFile; }},
        {"uninstall: unins000.exe", [](const DemoProgram& p) { return p.uninstaller && std::string(p.uninstaller) == "unins000.exe"; }},
        {"uninstall: uninstall.exe", [](const DemoProgram& p) { return p.uninstaller && std::string(p.uninstaller) == "uninstall.exe"; }},
        {"uninstall: the program itself", [](const DemoProgram& p) { return p.uninstall == DemoUninstall::AppSelf; }},
        {"uninstall: MsiExec, listed", [](const DemoProgram& p) { return p.uninstall == DemoUninstall::Msi && demoListed(p); }},
        {"hidden: SystemComponent", [](const DemoProgram& p) { return p.flags & demoSystemComponent; }},
        {"hidden: security update", [](const DemoProgram& p) { return p.flags & demoSecurityUpdate; }},
        {"hidden: child of a listed row", [](const DemoProgram& p) { return p.parent && findDemoProgram(p.parent, p.hive); }},
        {"date: empty", [](const DemoProgram& p) { return p.installDate && !*p.installDate; }},
        {"date: malformed", [](const DemoProgram& p) { return p.installDate && *p.installDate && std::strlen(p.installDate) != 8; }},
        {"date: absent", [](const DemoProgram& p) { return !p.installDate; }},
        {"size: 0", [](const DemoProgram& p) { return p.sizeKB == 0; }},
        {"size: absent", [](const DemoProgram& p) { return p.sizeKB < 0; }},
        {"size: gigabytes", [](const DemoProgram& p) { return p.sizeKB >= 1024 * 1024; }},
        {"publisher: empty", [](const DemoProgram& p) { return p.publisher && !*p.publisher && demoListed(p); }},
        {"publisher: absent", [](const DemoProgram& p) { return !p.publisher && demoListed(p); }},
        {"publisher: generic", [](const DemoProgram& p) { return p.publisher && std::string(p.publisher) == "Microsoft Corporation" && demoListed(p); }},
        {"InstallLocation as REG_EXPAND_SZ", [](const DemoProgram& p) { return p.flags & demoExpandLocation; }},
        {"files gone", [](const DemoProgram& p) { return p.flags & demoGone; }},
        {"uninstaller gone, program there", [](const DemoProgram& p) {
             // The uninstaller is flagged missing while the program files are present and the row
             // is still listed.
             return (p.flags & demoNoUninstaller) && p.uninstaller && !(p.flags & demoGone) && demoListed(p);
         }},
        {"registered in both HKLM views", [](const DemoProgram& p) {
             // The case needs a 64-bit-view row with a 32-bit-view row under the same key that has
             // the same name and version. A null version on either side counts as empty.
             const DemoProgram* twin = findDemoProgram(p.key, DemoHive::Machine32);
             return p.hive == DemoHive::Machine64 && twin && std::strcmp(twin->name, p.name) == 0 &&
                    std::string(twin->version ? twin->version : "") == (p.version ? p.version : "");
         }},
    };
    for (const auto& [what, test] : wanted) {
        bool found = false;
        for (const DemoProgram& p : demoSet()) found = found || test(p);
        EXPECT_TRUE(found) << "no row for: " << what;
    }

    // keys ensures that no key name appears twice within one hive. The hive enters as its enum
    // number, so the same key in both machine views is allowed.
    std::set<std::string> programs, keys;
    std::map<std::string, std::set<std::string>> byPublisher;
    bool chinese = false, latin = false;
    for (const DemoProgram& p : demoSet()) {
        const std::string hive = std::to_string(static_cast<int>(p.hive));
        EXPECT_TRUE(keys.insert(hive + "\\" + p.key).second) << "key twice in one hive: " << p.key;
        // Only listed rows count toward the program total, the publishers and the two scripts.
        if (!demoListed(p)) continue;
        // A program is its name plus version, so a pair registered in both machine views counts
        // once toward the 25.
        programs.insert(std::string(p.name) + "|" + (p.version ? p.version : ""));
        if (p.publisher && *p.publisher) byPublisher[p.publisher].insert(p.name);
        bool ascii = true;
        // A name with any byte whose high bit is set counts as non-ASCII. The table needs at least
        // one name of each kind.
        for (const char c : std::string_view(p.name)) ascii = ascii && !(c & 0x80);
        (ascii ? latin : chinese) = true;
    }
    EXPECT_GE(programs.size(), 25u);
    EXPECT_TRUE(chinese && latin);
    std::size_t shared = 0;
    // Counts the publishers with two or more distinct program names; at least two are required.
    for (const auto& [pub, names] : byPublisher) shared += names.size() >= 2 ? 1 : 0;
    EXPECT_GE(shared, 2u) << "publishers with more than one program";
}

// What the rows turn into, spelled out for one row of each form.
TEST(DemoSet, RowsBecomeTheValuesInstallersWrite) {
    // The expected paths are built from fixed Program Files folders and the user's LOCALAPPDATA.
    // The assertion below stops the test when that variable is empty.
    const std::string pf = "C:\\Program Files", pf86 = "C:\\Program Files (x86)";
    const std::string local = getEnv("LOCALAPPDATA") + "\\Programs";
    ASSERT_NE(getEnv("LOCALAPPDATA"), "");
    struct Case {
        const char* key;
        DemoHive hive;
        const char* value;
        std::optional<std::string> want;  // nullopt: the value is not written
        DemoValue::Type type;
    } cases[] = {
        {"Inkpad_is1", DemoHive::Machine64, "InstallLocation", pf + "\\青柠软件\\Inkpad", DemoValue::Sz},
        {"Inkpad_is1", DemoHive::Machine64, "DisplayIcon", pf + "\\青柠软件\\Inkpad\\inkpad.exe", DemoValue::Sz},
        {"Inkpad_is1", DemoHive::Machine64, "UninstallString", "\"" + pf + "\\青柠软件\\Inkpad\\unins000.exe\"", DemoValue::Sz},
        {"Inkpad_is1", DemoHive::Machine64, "QuietUninstallString", "\"" + pf + "\\青柠软件\\Inkpad\\unins000.exe\" /SILENT", DemoValue::Sz},
        {"ZipBox", DemoHive::Machine32, "DisplayIcon", pf86 + "\\ZipBox\\zipbox.exe,0", DemoValue::Sz},
        {"ZipBox", DemoHive::Machine32, "UninstallString", "\"" + pf86 + "\\ZipBox\\uninstall.exe\"", DemoValue::Sz},
        {"QingningPDF", DemoHive::Machine64, "DisplayIcon", "\"" + pf + "\\青柠软件\\PDF 阅读器\\qnpdf.exe\"", DemoValue::Sz},
        {"Pixelmoor", DemoHive::Machine64, "DisplayIcon", "\"" + pf + "\\Pixelmoor\\pixelmoor.exe\",0", DemoValue::Sz},
        {"NorthwindSync", DemoHive::Machine64, "DisplayIcon", pf + "\\Northwind Labs\\Sync\\nwsync.ico", DemoValue::Sz},
        {"FjordMail", DemoHive::Machine32, "InstallLocation", "%ProgramFiles(x86)%\\Bluefjord\\Fjord Mail", DemoValue::ExpandSz},
        {"FjordMail", DemoHive::Machine32, "DisplayIcon", std::nullopt, DemoValue::Sz},
        {"FjordCalendar", DemoHive::Machine32, "InstallDate", "", DemoValue::Sz},
        {"TermiNest", DemoHive::User, "InstallLocation", local + "\\TermiNest\\", DemoValue::Sz},
        {"Skyline", DemoHive::User, "UninstallString", "\"" + local + "\\Skyline\\skyline.exe\" --uninstall", DemoValue::Sz},
        {"{6F3C2A1E-8B4D-4C2A-9E71-3D5B0A9C4E12}", DemoHive::Machine64, "UninstallString", "MsiExec.exe /X{6F3C2A1E-8B4D-4C2A-9E71-3D5B0A9C4E12}", DemoValue::Sz},
        {"{0D3E9B5A-7C21-4F6B-A8E2-5B9C1D7F3A40}", DemoHive::Machine64, "InstallLocation", std::nullopt, DemoValue::Sz},
        {"KB4011234", DemoHive::Machine64, "ReleaseType", "Security Update", DemoValue::Sz},
        {"KB4011234", DemoHive::Machine64, "UninstallString", std::nullopt, DemoValue::Sz},
        {"SparrowFTP", DemoHive::Machine32, "InstallDate", std::nullopt, DemoValue::Sz},
        {"SparrowFTP", DemoHive::Machine32, "Publisher", std::nullopt, DemoValue::Sz},
        {"TermiNest", DemoHive::User, "Publisher", "", DemoValue::Sz},
        {"Inkpad_zh-CN", DemoHive::Machine64, "ParentKeyName", "Inkpad_is1", DemoValue::Sz},
        {"Inkpad_zh-CN", DemoHive::Machine64, "ParentDisplayName", "Inkpad 记事本", DemoValue::Sz},
        {"MossMusic", DemoHive::Machine32, "InstallDate", "2023-05-07", DemoValue::Sz},
    };
    // demoRegistration builds the key from the row without touching the registry. A want of
    // nullopt means the value must be absent, while an empty string means the value is written but
    // empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        const DemoKey k = demoRegistration(row(c.key, c.hive));
        const DemoValue* v = valueOf(k, c.value);
        if (!c.want) {
            EXPECT_EQ(v, nullptr);
            continue;
        }
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, c.type);
        EXPECT_EQ(v->text, *c.want);
    }
    // Returns the DWORD, or -1 when the value is absent or is not a DWORD, so an absent size
    // cannot pass as 0.
    const auto dwordOf = [](const char* key, DemoHive hive, const char* name) {
        const DemoKey k = demoRegistration(row(key, hive));
        const DemoValue* v = valueOf(k, name);
        return v && v->type == DemoValue::Dword ? static_cast<std::int64_t>(v->number) : -1;
    };
    EXPECT_EQ(dwordOf("{A1C4E7F2-3B6D-4E89-9C0A-6D2F8B4E1C73}", DemoHive::Machine64, "SystemComponent"), 1);
    // 24117248 KB is 23 × 1024 × 1024, which is the kind of row that the "size: gigabytes" case
    // needs (at least 1048576 KB).
    EXPECT_EQ(dwordOf("Starfall_is1", DemoHive::Machine32, "EstimatedSize"), 24117248);
    EXPECT_EQ(dwordOf("PrintJet", DemoHive::Machine32, "EstimatedSize"), -1);
}

// The set installed once per test program. The prefix is left as it was found: a demo set
// that was installed before (make run) is installed again afterwards.
class DemoInstall : public ::testing::Test {
protected:
    // Runs once before the suite. It records whether a demo set was present, removes any set, and
    // installs a fresh one only if the removal succeeded. The error of whichever step ran last is
    // kept for SetUp.
    static void SetUpTestSuite() {
        wasInstalled_ = demoSetInstalled();
        DemoStatus s = removeDemoSet();
        if (s.ok()) s = installDemoSet(kSource);
        setUpError_ = s.error;
    }
    // Puts the machine back as it was found: the set is removed, and it is reinstalled only when
    // it was present before. Failures here are ignored.
    static void TearDownTestSuite() {
        removeDemoSet();
        if (wasInstalled_) installDemoSet(kSource);
    }
    // Stops every test at once when the suite setup failed, rather than letting the tests check a
    // partial install.
    void SetUp() override { ASSERT_EQ(setUpError_, ""); }

    static inline bool wasInstalled_ = false;
    static inline std::string setUpError_;
};

TEST_F(DemoInstall, RegistrationsReadBackInTheirRootAndView) {
    EXPECT_TRUE(demoSetInstalled());
    // Under the 64-bit view of HKLM, the 32-bit view's uninstall keys are stored here.
    const std::string wow = "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    for (const DemoProgram& p : demoSet()) {
        SCOPED_TRACE(p.key);
        const DemoKey reg = demoRegistration(p);
        expectKeyHolds(reg);
        // A machine key must show up in the other view exactly when the table also registers the
        // same key there.
        const bool in64 = findDemoProgram(p.key, DemoHive::Machine64) != nullptr;
        const bool in32 = findDemoProgram(p.key, DemoHive::Machine32) != nullptr;
        switch (p.hive) {
            case DemoHive::Machine64:
                EXPECT_EQ(keyExists(HKEY_LOCAL_MACHINE, reg.path, KEY_WOW64_32KEY), in32);
                break;
            case DemoHive::Machine32:
                EXPECT_EQ(keyExists(HKEY_LOCAL_MACHINE, reg.path, KEY_WOW64_64KEY), in64);
                // Where Windows keeps the 32-bit view.
                EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, wow + p.key, KEY_WOW64_64KEY));
                break;
            case DemoHive::User:
                // Per-user registrations must not appear under HKLM in either view.
                EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, reg.path, KEY_WOW64_64KEY));
                EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, reg.path, KEY_WOW64_32KEY));
                break;
        }
    }
}

TEST_F(DemoInstall, PublisherKeysReadBackInTheirView) {
    std::size_t keys = 0;
    for (const DemoProgram& p : demoSet()) {
        for (const DemoKey& k : demoPublisherKeys(p)) {
            expectKeyHolds(k);
            ++keys;
        }
    }
    // More than 20 publisher keys across all rows must have read back intact.
    EXPECT_GT(keys, 20u);
    const std::string mail = "Software\\Bluefjord Software AS\\Fjord Mail";
    // A 32-bit program's publisher key exists only in the 32-bit machine view, and the same
    // program also has a key under HKCU.
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, mail, KEY_WOW64_32KEY));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, mail, KEY_WOW64_64KEY));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, mail, KEY_WOW64_64KEY));
    // A per-user program leaves nothing under HKLM.
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "Software\\Northwind Labs\\Skyline Browser", KEY_WOW64_64KEY));
}

TEST_F(DemoInstall, ProgramsAreInPlaceEachWithItsOwnIcon) {
    // The stub's icon is the reference that every copied uninstaller must show. It is entered into
    // owner first, so no program's own icon may equal it.
    const std::vector<std::uint32_t> stub = smallIconOfExe(kSource + "\\" + kDemoUninstallerStub);
    ASSERT_FALSE(stub.empty());
    // Maps each icon's pixels to the exe that first showed them, to catch two programs that share
    // an icon.
    std::map<std::vector<std::uint32_t>, std::string> owner{{stub, "uninstaller"}};
    for (const DemoProgram& p : demoSet()) {
        SCOPED_TRACE(p.key);
        const std::string folder = demoFolder(p);
        // Rows flagged as gone must have no folder at all; their files are not checked.
        if (p.flags & demoGone) {
            EXPECT_FALSE(dirExists(folder));
            continue;
        }
        for (const DemoFile& f : demoFiles(p)) EXPECT_TRUE(fileExists(f.target)) << f.target;
        if (!p.exe) continue;

        const std::vector<std::uint32_t> icon = smallIconOfExe(folder + "\\" + p.exe + ".exe");
        ASSERT_FALSE(icon.empty());
        // The executable carries the picture drawn for it, and no other program has it.
        int side = 1;
        while (static_cast<std::size_t>(side * side) < icon.size()) ++side;
        // side is the smallest number whose square covers the pixel count; 256 pixels give 16. The
        // .ico is therefore loaded at the size the exe's small icon has.
        EXPECT_TRUE(icon == iconOfIcoFile(kSource + "\\" + p.exe + ".ico", side)) << p.exe;
        // emplace leaves an existing entry in place. fresh is then false, and the entry's exe must
        // be this one.
        const auto [it, fresh] = owner.emplace(icon, p.exe);
        EXPECT_TRUE(fresh || it->second == p.exe) << p.exe << " shows the icon of " << it->second;
        // For a row flagged without an uninstaller, that file must be absent. Otherwise the
        // uninstaller must show exactly the stub's icon.
        if (p.uninstaller && (p.flags & demoNoUninstaller)) {
            EXPECT_FALSE(fileExists(folder + "\\" + p.uninstaller)) << p.uninstaller;
        } else if (p.uninstaller) {
            EXPECT_TRUE(smallIconOfExe(folder + "\\" + p.uninstaller) == stub) << p.uninstaller;
        }

        // What the registration points at is there.
        const DemoKey reg = demoRegistration(p);
        if (const DemoValue* v = valueOf(reg, "DisplayIcon")) {
            const std::string path = iconPath(v->text);
            EXPECT_TRUE(fileExists(path)) << v->text;
            if (p.icon == DemoIcon::IcoFile) {
                EXPECT_FALSE(iconOfIcoFile(path, 16).empty());
            }
        }
        // Only these forms write an UninstallString that begins with a quoted executable path, so
        // the text between the first two quotes must name an existing file. MSI commands and rows
        // whose uninstaller is gone are skipped.
        if ((p.uninstall == DemoUninstall::Uninstaller && !(p.flags & demoNoUninstaller)) ||
            p.uninstall == DemoUninstall::AppSelf) {
            const std::string cmd = valueOf(reg, "UninstallString")->text;
            const std::size_t close = cmd.find('"', 1);
            ASSERT_EQ(cmd[0], '"');
            ASSERT_NE(close, std::string::npos);
            EXPECT_TRUE(fileExists(cmd.substr(1, close - 1))) << cmd;
        }
    }
    // At least 20 distinct icons must have been seen, counting the stub's.
    EXPECT_GE(owner.size(), 20u);
}

TEST_F(DemoInstall, UninstallerStubUninstallsAndLeavesSettingsBehind) {
    // Each program's uninstaller removes the program and its registration, as a real one
    // does, and leaves the settings, the log and itself: the leftovers a user reviews.
    for (const char* key : {"Pixelmoor", "ZipBox"}) {
        // The second of the two keys lives in the 32-bit machine view and the first in the 64-bit
        // view.
        const DemoProgram& p = row(key, std::string(key) == "ZipBox" ? DemoHive::Machine32 : DemoHive::Machine64);
        SCOPED_TRACE(key);
        const std::string folder = demoFolder(p);
        const std::string uninstaller = folder + "\\" + p.uninstaller;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // The path is quoted on the command line because the install folders can contain spaces.
        std::wstring cmd = L"\"" + std::wstring(u16(uninstaller)) + L"\"";
        ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        WaitForSingleObject(pi.hProcess, 20000);
        // code starts at 99, so a failed GetExitCodeProcess cannot pass as 0. A process still
        // running after the 20-second wait reports STILL_ACTIVE and fails the check as well.
        DWORD code = 99;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        EXPECT_EQ(code, 0u);
        EXPECT_FALSE(keyExists(rootOf(p.hive), demoRegistration(p).path, viewOf(p.hive)));
        EXPECT_FALSE(fileExists(folder + "\\" + p.exe + ".exe"));
        EXPECT_TRUE(fileExists(uninstaller));
        EXPECT_TRUE(fileExists(folder + "\\settings.ini"));
        EXPECT_TRUE(fileExists(folder + "\\logs\\" + p.exe + ".log"));
        for (const DemoKey& k : demoPublisherKeys(p)) EXPECT_TRUE(keyExists(rootOf(k.hive), k.path, viewOf(k.hive)));
        // Reinstalls this program so that the next one, and later tests, see the full set.
        ASSERT_TRUE(installDemoProgram(p, kSource).ok());
    }
}

// After one program is removed, a plain --install must leave it out, because the set still counts
// as installed. Only --force installs it again.
TEST_F(DemoInstall, SecondInstallDoesNothingUnlessForced) {
    const DemoProgram& p = row("Pixelmoor", DemoHive::Machine64);
    const DemoKey reg = demoRegistration(p);
    const std::string exe = demoFiles(p).front().target;
    ASSERT_TRUE(removeDemoProgram(p).ok());
    ASSERT_FALSE(keyExists(HKEY_LOCAL_MACHINE, reg.path, KEY_WOW64_64KEY));
    ASSERT_FALSE(fileExists(exe));

    std::string out;
    EXPECT_EQ(demoInstallerMain({"--install"}, kSource, out), 0);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, reg.path, KEY_WOW64_64KEY)) << out;
    EXPECT_FALSE(fileExists(exe));

    EXPECT_EQ(demoInstallerMain({"--install", "--force"}, kSource, out), 0) << out;
    expectKeyHolds(reg);
    EXPECT_TRUE(fileExists(exe));
    EXPECT_TRUE(demoSetInstalled());

    // Each of these argument lists must be rejected with exit code 2: no arguments, --force alone,
    // both modes together, or an unknown option. The set must stay installed afterwards.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {"--force"}, {"--install", "--remove"}, {"--install", "-x"}}) {
        EXPECT_EQ(demoInstallerMain(bad, kSource, out), 2);
    }
    EXPECT_TRUE(demoSetInstalled());
}

TEST_F(DemoInstall, InstallWithoutTheBuiltProgramsFailsAndLeavesNoMarker) {
    ASSERT_TRUE(removeDemoSet().ok());
    std::string out;
    // The source folder does not exist, so copying fails with exit code 1. The set must not count
    // as installed afterwards, so a later plain --install still works.
    EXPECT_EQ(demoInstallerMain({"--install"}, "C:\\no-such-folder", out), 1);
    EXPECT_NE(out.find("cannot copy"), std::string::npos) << out;
    EXPECT_FALSE(demoSetInstalled());
    EXPECT_EQ(demoInstallerMain({"--install"}, kSource, out), 0) << out;
    EXPECT_TRUE(demoSetInstalled());
}

TEST_F(DemoInstall, RemovalTakesAwayWhatItMadeAndNothingElse) {
    // Things the installer did not make, beside things it did.
    const std::string inkpad = demoFolder(row("Inkpad_is1", DemoHive::Machine64));
    // A file the installer did not make, placed inside a demo folder. Removal must keep both the
    // file and that folder.
    const std::string note = inkpad + "\\notes.txt";
    {
        HANDLE f = CreateFileW(u16(note), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        CloseHandle(f);
    }
    // A key the installer did not make, under the same publisher key in HKCU. Removal must keep it
    // and its parent.
    const std::string other = "Software\\青柠软件\\Other Tool";
    {
        KeyHandle k;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u16(other), 0, nullptr, 0, KEY_WRITE, nullptr,
                                  k.put(), nullptr),
                  ERROR_SUCCESS);
    }

    std::string out;
    EXPECT_EQ(demoInstallerMain({"--remove"}, kSource, out), 0) << out;
    EXPECT_FALSE(demoSetInstalled());
    for (const DemoProgram& p : demoSet()) {
        SCOPED_TRACE(p.key);
        const DemoKey reg = demoRegistration(p);
        EXPECT_FALSE(keyExists(rootOf(p.hive), reg.path, viewOf(p.hive)));
        for (const DemoKey& k : demoPublisherKeys(p)) {
            EXPECT_FALSE(keyExists(rootOf(k.hive), k.path, viewOf(k.hive))) << k.path;
        }
        for (const DemoFile& f : demoFiles(p)) EXPECT_FALSE(fileExists(f.target)) << f.target;
        // The folder holding the foreign file is excluded from the must-be-gone check.
        if (p.folder && demoFolder(p) != inkpad) {
            EXPECT_FALSE(dirExists(demoFolder(p)));
        }
        if (p.folder) {
            // The base folders that programs are installed under must survive removal.
            EXPECT_TRUE(dirExists(demoBaseFolder(p)));
        }
    }
    // Publisher keys left empty go; one still holding something stays with it.
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, "Software\\Northwind Labs", KEY_WOW64_64KEY));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "Software\\Bluefjord Software AS", KEY_WOW64_32KEY));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "Software\\青柠软件", KEY_WOW64_64KEY));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, other, KEY_WOW64_64KEY));
    // The same for folders: the one holding a foreign file stays, its empty sibling goes.
    EXPECT_TRUE(fileExists(note));
    EXPECT_FALSE(dirExists(demoFolder(row("QingningPDF", DemoHive::Machine64))));

    // Removes the foreign file and key by hand. RemoveDirectoryW removes the demo folder and then
    // its parent, and each call succeeds only once the folder is empty.
    DeleteFileW(u16(note));
    RemoveDirectoryW(u16(inkpad));
    RemoveDirectoryW(u16(inkpad.substr(0, inkpad.rfind('\\'))));
    RegDeleteTreeW(HKEY_CURRENT_USER, u16("Software\\青柠软件"));
    // Later tests in this process expect the set in place.
    ASSERT_TRUE(installDemoSet(kSource).ok());
}
