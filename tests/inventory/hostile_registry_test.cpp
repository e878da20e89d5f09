// The inventory scan against registrations that other programs wrote badly or on purpose:
// values of every type and size where a string or a number is read, key names with every
// kind of character, and ten thousand registrations under one uninstall key. Everything is
// registered for real in the test prefix, in the machine's 32-bit view (read once by a scan),
// and found again in the scan's result by its key path.
#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "base/text.h"
#include "inventory/icons.h"
#include "inventory/install_date.h"
#include "inventory/registry.h"
#include "inventory/scan.h"
#include "support/files.h"
#include "support/ico_bytes.h"
#include "support/registry_fixture.h"
#include "support/scoped_env.h"
#include "support/long_expansion.h"

using namespace regfix;

extern "C" {
NTSTATUS NTAPI NtCreateKey(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, ULONG, PUNICODE_STRING, ULONG, PULONG);
NTSTATUS NTAPI NtOpenKey(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
NTSTATUS NTAPI NtDeleteKey(HANDLE);
}

namespace {

constexpr std::uintptr_t kRoot = kHiveLocalMachine;
constexpr std::uint32_t kView = kView32;

// The uninstall key of the test location, opened for writing.
class UninstallRoot {
public:
    UninstallRoot() {
        RegCreateKeyExW(rootHandle(kRoot), u16(kUninstallKeyPath), 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr,
                        &key_, nullptr);
    }
    ~UninstallRoot() {
        if (key_) RegCloseKey(key_);
    }
    UninstallRoot(const UninstallRoot&) = delete;
    UninstallRoot& operator=(const UninstallRoot&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

UNICODE_STRING counted(std::u16string& s) {
    UNICODE_STRING us;
    us.Buffer = reinterpret_cast<PWSTR>(s.data());
    us.Length = us.MaximumLength = static_cast<USHORT>(s.size() * sizeof(char16_t));
    return us;
}

// Creates (or opens) a direct subkey by its exact UTF-16 name, which may hold anything a
// key name can hold, NUL and unpaired surrogates included. Null when the registry refuses
// the name.
HANDLE createSubkey(HKEY parent, std::u16string name) {
    UNICODE_STRING us = counted(name);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, parent, nullptr);
    HANDLE h = nullptr;
    ULONG disposition = 0;
    if (!NT_SUCCESS(NtCreateKey(&h, KEY_ALL_ACCESS, &oa, 0, nullptr, 0, &disposition))) return nullptr;
    return h;
}

// Deletes a direct subkey that has no subkeys of its own, whatever its name.
void deleteSubkey(HKEY parent, std::u16string name) {
    UNICODE_STRING us = counted(name);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, parent, nullptr);
    HANDLE h = nullptr;
    if (!NT_SUCCESS(NtOpenKey(&h, KEY_ALL_ACCESS, &oa))) return;
    NtDeleteKey(h);
    CloseHandle(h);
}

// Writes values exactly as given (see regfix::writeKey for the guard bytes).
bool setValues(HANDLE key, const std::vector<Value>& values) {
    bool ok = true;
    for (const Value& v : values) {
        std::vector<std::uint8_t> guarded = v.data;
        guarded.insert(guarded.end(), {0xFF, 0xFF, 0xFF, 0xFF});
        ok = RegSetValueExW(static_cast<HKEY>(key), u16(v.name), 0, v.type, v.data.empty() ? nullptr : guarded.data(),
                            static_cast<DWORD>(v.data.size())) == ERROR_SUCCESS &&
             ok;
    }
    return ok;
}

// Subkeys of the uninstall key made by one test, removed again at its end. A run that was
// cut short leaves keys behind; every test first removes what an earlier run left.
class Registrations {
public:
    explicit Registrations(const UninstallRoot& root) : root_(root.get()) {}
    ~Registrations() {
        for (const auto& name : names_) deleteSubkey(root_, name);
    }
    Registrations(const Registrations&) = delete;
    Registrations& operator=(const Registrations&) = delete;

    // False when the registry refused the name or a value.
    bool add(const std::u16string& name, const std::vector<Value>& values) {
        HANDLE h = createSubkey(root_, name);
        if (!h) return false;
        names_.push_back(name);
        const bool ok = setValues(h, values);
        CloseHandle(h);
        return ok;
    }

private:
    HKEY root_;
    std::vector<std::u16string> names_;
};

bool ours(const std::u16string& name) {
    return name.find(u"QlmHostile") != std::u16string::npos || name.rfind(u"QlmMany", 0) == 0 || name == u"." ||
           name == u"..";
}

// Removes whatever an earlier, interrupted run of these tests left under the uninstall key.
void purgeLeftovers(HKEY root) {
    std::vector<std::u16string> found;
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD len = 512;
        if (RegEnumKeyExW(root, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::u16string n(reinterpret_cast<char16_t*>(name), len);
        if (ours(n)) found.push_back(n);
    }
    for (const auto& n : found) deleteSubkey(root, n);
    RegDeleteValueW(root, L"DisplayName");
}

std::string keyPathOf(const std::u16string& name) { return uninstallKeyPath(utf16ToUtf8(name)); }

std::string head(const std::string& s) {
    return s.size() <= 60 ? s : s.substr(0, 60) + "… (" + std::to_string(s.size()) + " bytes)";
}

// Every entry of a scan, whatever it came from, is a record the rest of the program can
// take as it is: a name, no NUL and no surrounding white space in any text, valid UTF-8,
// the date formatted from the raw date, and a key path that opens the key it was read from.
void expectWellFormed(const Entry& e) {
    SCOPED_TRACE(head(e.KeyPath));
    EXPECT_FALSE(e.Name.empty());
    for (const std::string* s : {&e.Name, &e.Publisher, &e.Version, &e.InstallDateRaw, &e.InstallDate,
                                 &e.InstallLocation, &e.UninstallString, &e.QuietUninstall, &e.DisplayIcon}) {
        EXPECT_EQ(s->find('\0'), std::string::npos) << head(*s);
        EXPECT_EQ(trim(*s).size(), s->size()) << head(*s);
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(*s)), *s) << head(*s);
    }
    EXPECT_EQ(e.InstallDate, formatInstallDate(e.InstallDateRaw));
    EXPECT_EQ(e.IconIndex, -1);
}

std::map<std::string, std::vector<EntryPtr>> byKeyPath(const EntryList& all) {
    std::map<std::string, std::vector<EntryPtr>> out;
    for (const auto& e : all) out[e->KeyPath].push_back(e);
    return out;
}

enum class Field { Dropped, Name, Publisher, Version, DateRaw, Date, Location, Uninstall, Icon, Size, Msiexec };

std::string fieldOf(const Entry& e, Field f) {
    switch (f) {
        case Field::Name: return e.Name;
        case Field::Publisher: return e.Publisher;
        case Field::Version: return e.Version;
        case Field::DateRaw: return e.InstallDateRaw;
        case Field::Date: return e.InstallDate;
        case Field::Location: return e.InstallLocation;
        case Field::Uninstall: return e.UninstallString;
        case Field::Icon: return e.DisplayIcon;
        case Field::Size: return std::to_string(e.SizeKB);
        case Field::Msiexec: return e.IsMsiexec ? "msiexec" : "own";
        case Field::Dropped: break;
    }
    return {};
}

std::vector<std::uint8_t> le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}
std::vector<std::uint8_t> bytesOf(std::u16string_view s) { return utf16Bytes(s, false); }

// Environment variables some rows expand: a long name standing for one character, so that
// text far longer than the expansion call can take still expands to something short.
const std::string kLongVar = longVariableName("QLMHOSTILE_");
const std::string kDateVar = "QLMHOSTILE_DATE";

struct Row {
    const char* what;
    std::vector<Value> values;
    Field field;
    std::string want;
};

std::vector<Row> valueRows() {
    const std::string mega(1 << 20, 'M');            // 1 MiB of text
    const std::u16string megaUnits(1 << 19, u'N');   // 1 MiB of UTF-16 data
    std::vector<std::uint8_t> oddMega = bytesOf(megaUnits);
    oddMega.push_back('N');  // 1 MiB and one byte, no terminator
    std::vector<std::uint8_t> dwordMega(1 << 20, 0);
    dwordMega[0] = 1;
    return {
        // Where a string is read: every size, every ending.
        {"name of 0 bytes", {raw("DisplayName", REG_SZ, {})}, Field::Dropped, ""},
        {"name of 1 byte", {raw("DisplayName", REG_SZ, {'Q'})}, Field::Name, "Q"},
        {"name of 3 bytes", {raw("DisplayName", REG_SZ, {'Q', 0, 'R'})}, Field::Name, "QR"},
        {"name of 5 bytes", {raw("DisplayName", REG_SZ, {'Q', 0, 'R', 0, 'S'})}, Field::Name, "QRS"},
        {"name of 2 bytes, a NUL", {raw("DisplayName", REG_SZ, {0, 0})}, Field::Dropped, ""},
        {"name without a NUL end", {rawString("DisplayName", REG_SZ, u"QlmHostile no end")}, Field::Name,
         "QlmHostile no end"},
        {"name with an embedded NUL",
         {rawString("DisplayName", REG_SZ, std::u16string(u"QlmHostile cut\0tail\0", 20))}, Field::Name,
         "QlmHostile cut"},
        {"name starting with a NUL", {rawString("DisplayName", REG_SZ, std::u16string(u"\0QlmHostile", 11))},
         Field::Dropped, ""},
        {"name of 1 MiB", {sz("DisplayName", mega)}, Field::Name, mega},
        {"name of 1 MiB and 1 byte, no NUL", {raw("DisplayName", REG_SZ, oddMega)}, Field::Name,
         std::string((1 << 19) + 1, 'N')},
        {"name with an unpaired high surrogate", {rawString("DisplayName", REG_SZ, u"Qlm\xD800x\0")}, Field::Name,
         "Qlm\uFFFDx"},
        {"name ending in an unpaired surrogate", {rawString("DisplayName", REG_SZ, u"Qlm\xDBFF")}, Field::Name,
         "Qlm\uFFFD"},
        {"name with a non-BMP character", {sz("DisplayName", "Qlm \U0001F600 \U00010000")}, Field::Name,
         "Qlm \U0001F600 \U00010000"},
        {"name of control characters", {sz("DisplayName", "\x01Qlm\x1b[31m\x7f\x08")}, Field::Name,
         "\x01Qlm\x1b[31m\x7f\x08"},
        {"name of white space only", {sz("DisplayName", "\t\r\n \u3000\u2028\u0085\u00A0")}, Field::Dropped, ""},
        {"name as REG_MULTI_SZ", {rawString("DisplayName", REG_MULTI_SZ, std::u16string(u"Qlm\0x\0\0", 7))},
         Field::Dropped, ""},
        {"name as REG_BINARY", {raw("DisplayName", REG_BINARY, bytesOf(u"Qlm\0"))}, Field::Dropped, ""},
        {"name as REG_DWORD", {dword("DisplayName", 0x006C0051)}, Field::Dropped, ""},
        {"name as REG_QWORD", {raw("DisplayName", REG_QWORD, bytesOf(u"Qlm\0"))}, Field::Dropped, ""},
        {"name as REG_NONE", {raw("DisplayName", REG_NONE, bytesOf(u"Qlm\0"))}, Field::Dropped, ""},
        {"name as REG_LINK", {raw("DisplayName", REG_LINK, bytesOf(u"Qlm"))}, Field::Dropped, ""},
        {"name as an unknown type", {raw("DisplayName", 0x12345678, bytesOf(u"Qlm\0"))}, Field::Dropped, ""},
        {"name as REG_EXPAND_SZ, variable unset", {expandSz("DisplayName", "%QLMHOSTILE_UNSET%")}, Field::Name,
         "%QLMHOSTILE_UNSET%"},
        {"name as REG_EXPAND_SZ of 3 bytes", {raw("DisplayName", REG_EXPAND_SZ, {'%', 0, '%'})}, Field::Name, "%%"},
        {"expansion beyond the buffer", {expandSz("DisplayName", [] {
                                             std::string s;
                                             for (int i = 0; i < 300; ++i) s += "%windir%";
                                             return s;
                                         }())},
         Field::Name,
         [] {
             std::string s;
             for (int i = 0; i < 300; ++i) s += "%windir%";
             return s;
         }()},
        // The expansion call takes at most 32766 units of text; what lies beyond must not be
        // cut off silently even when the expansion of the rest would fit.
        {"expansion source of 32766 units", {expandSz("DisplayName", longExpandText(kLongVar, 32766))}, Field::Name,
         longExpanded(32766)},
        {"expansion source of 32767 units", {expandSz("DisplayName", longExpandText(kLongVar, 32767))}, Field::Name,
         longExpandText(kLongVar, 32767)},
        {"expansion source of 40000 units", {expandSz("DisplayName", longExpandText(kLongVar, 40000))}, Field::Name,
         longExpandText(kLongVar, 40000)},
        {"1 MiB to expand", {expandSz("DisplayName", "%windir%" + mega)}, Field::Name, "%windir%" + mega},
        // Value names that look like the ones read, but are not.
        {"value name with a trailing space", {sz("DisplayName ", "QlmHostile x"), sz("DisplayName", "")},
         Field::Dropped, ""},
        {"value name in other letter case", {sz("DISPLAYNAME", "QlmHostile upper")}, Field::Name,
         "QlmHostile upper"},
        {"neighbours with odd value names",
         {sz(std::string(16383, 'v'), "x"), sz("\x01\x1f\x7f", "x"), sz("Display\U0001F600Name", "x"),
          sz("DisplayName\\Sub", "x"), sz("C:/DisplayName", "x"), sz("DisplayName", "QlmHostile neighbours")},
         Field::Name, "QlmHostile neighbours"},

        // The other texts, read the same way.
        {"publisher of 1 MiB", {sz("Publisher", mega)}, Field::Publisher, mega},
        {"publisher of 1 byte", {raw("Publisher", REG_SZ, {'P'})}, Field::Publisher, "P"},
        {"publisher as REG_MULTI_SZ", {rawString("Publisher", REG_MULTI_SZ, std::u16string(u"P\0\0", 3))},
         Field::Publisher, ""},
        {"publisher as REG_BINARY", {raw("Publisher", REG_BINARY, bytesOf(u"P"))}, Field::Publisher, ""},
        {"version cut at a NUL", {rawString("DisplayVersion", REG_SZ, std::u16string(u"1.0\0evil", 8))},
         Field::Version, "1.0"},
        {"version as REG_DWORD", {dword("DisplayVersion", 1)}, Field::Version, ""},
        {"location, variable unset",
         {expandSz("InstallLocation", "%QLMHOSTILE_UNSET%\\App")}, Field::Location, "%QLMHOSTILE_UNSET%\\App"},
        {"location of 1 MiB", {sz("InstallLocation", "C:\\" + mega)}, Field::Location, "C:\\" + mega},
        {"icon as REG_BINARY", {raw("DisplayIcon", REG_BINARY, bytesOf(u"C:\\x.exe"))}, Field::Icon, ""},
        {"icon of 1 MiB", {sz("DisplayIcon", mega + ",0")}, Field::Icon, mega + ",0"},
        {"uninstaller cut before msiexec",
         {rawString("UninstallString", REG_SZ, std::u16string(u"C:\\u.exe\0msiexec /x{A}", 23))}, Field::Msiexec,
         "own"},
        {"uninstaller as REG_MULTI_SZ",
         {rawString("UninstallString", REG_MULTI_SZ, std::u16string(u"msiexec /x{A}\0\0", 15))}, Field::Msiexec,
         "own"},
        {"msiexec after 1 MiB", {sz("UninstallString", mega + " msiexec")}, Field::Msiexec, "msiexec"},

        // Install dates.
        {"date without a NUL end", {rawString("InstallDate", REG_SZ, u"20230507")}, Field::Date, "2023/5/7"},
        {"date cut at a NUL", {rawString("InstallDate", REG_SZ, std::u16string(u" 20230507\0x", 11))}, Field::Date,
         "2023/5/7"},
        {"date of 15 bytes", {raw("InstallDate", REG_SZ, [] {
                                  auto b = bytesOf(u"2023050");
                                  b.push_back('7');
                                  return b;
                              }())},
         Field::Date, "2023/5/7"},
        {"date in full-width digits", {sz("InstallDate", "２０２３０５０７")}, Field::Date, ""},
        {"date with a control character", {sz("InstallDate", "2023\x01" "507")}, Field::Date, ""},
        {"date with signs", {sz("InstallDate", "2023+1+1")}, Field::Date, "2023/1/1"},
        {"date of 1 MiB", {sz("InstallDate", mega)}, Field::DateRaw, mega},
        {"date as REG_DWORD", {dword("InstallDate", 20230507)}, Field::DateRaw, ""},
        {"date as REG_EXPAND_SZ", {expandSz("InstallDate", "%" + kDateVar + "%")}, Field::Date, "2024/2/29"},

        // Where a number is read: only REG_DWORD data of at least 2 bytes counts.
        {"SystemComponent \"1\"", {sz("SystemComponent", "1")}, Field::Name, ""},
        {"SystemComponent expandable \"1\"", {expandSz("SystemComponent", "1")}, Field::Name, ""},
        {"SystemComponent REG_MULTI_SZ", {rawString("SystemComponent", REG_MULTI_SZ, std::u16string(u"1\0\0", 3))},
         Field::Name, ""},
        {"SystemComponent REG_BINARY 1", {raw("SystemComponent", REG_BINARY, le32(1))}, Field::Name, ""},
        {"SystemComponent REG_QWORD 1", {raw("SystemComponent", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0})}, Field::Name,
         ""},
        {"SystemComponent big-endian 1", {raw("SystemComponent", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1})}, Field::Name,
         ""},
        {"SystemComponent REG_NONE 1", {raw("SystemComponent", REG_NONE, le32(1))}, Field::Name, ""},
        {"SystemComponent unknown type 1", {raw("SystemComponent", 0x12345678, le32(1))}, Field::Name, ""},
        {"SystemComponent DWORD of 0 bytes", {raw("SystemComponent", REG_DWORD, {})}, Field::Name, ""},
        {"SystemComponent DWORD of 1 byte", {raw("SystemComponent", REG_DWORD, {1})}, Field::Name, ""},
        {"SystemComponent DWORD of 3 bytes", {raw("SystemComponent", REG_DWORD, {1, 0, 0})}, Field::Dropped, ""},
        {"SystemComponent DWORD of 8 bytes", {raw("SystemComponent", REG_DWORD, {1, 0, 0, 0, 7, 7, 7, 7})},
         Field::Dropped, ""},
        {"SystemComponent DWORD of 1 MiB", {raw("SystemComponent", REG_DWORD, dwordMega)}, Field::Dropped, ""},
        {"SystemComponent 0x01000001", {raw("SystemComponent", REG_DWORD, {1, 0, 0, 1})}, Field::Name, ""},
        {"NoDisplay \"1\"", {sz("NoDisplay", "1")}, Field::Name, ""},
        {"NoDisplay REG_QWORD 1", {raw("NoDisplay", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0})}, Field::Name, ""},
        {"NoDisplay DWORD of 2 bytes", {raw("NoDisplay", REG_DWORD, {1, 0})}, Field::Dropped, ""},
        {"size as text", {sz("EstimatedSize", "2048")}, Field::Size, "0"},
        {"size as REG_BINARY", {raw("EstimatedSize", REG_BINARY, le32(2048))}, Field::Size, "0"},
        {"size as REG_QWORD", {raw("EstimatedSize", REG_QWORD, {0, 8, 0, 0, 0, 0, 0, 0})}, Field::Size, "0"},
        {"size big-endian", {raw("EstimatedSize", REG_DWORD_BIG_ENDIAN, {0, 0, 8, 0})}, Field::Size, "0"},
        {"size of 1 byte", {raw("EstimatedSize", REG_DWORD, {9})}, Field::Size, "0"},
        {"size of 3 bytes", {raw("EstimatedSize", REG_DWORD, {1, 2, 3})}, Field::Size, std::to_string(0x030201)},
        {"size of 8 bytes", {raw("EstimatedSize", REG_DWORD, {1, 2, 3, 4, 5, 6, 7, 8})}, Field::Size,
         std::to_string(0x04030201)},
        {"size 0xFFFFFFFF", {dword("EstimatedSize", 0xFFFFFFFF)}, Field::Size, "4294967295"},

        // The skip rules that read text, with text of odd shapes.
        {"ParentKeyName of 1 byte", {raw("ParentKeyName", REG_SZ, {'p'})}, Field::Dropped, ""},
        {"ParentKeyName starting with a NUL",
         {rawString("ParentKeyName", REG_SZ, std::u16string(u"\0parent", 7))}, Field::Name, ""},
        {"ParentKeyName as REG_MULTI_SZ",
         {rawString("ParentKeyName", REG_MULTI_SZ, std::u16string(u"parent\0\0", 8))}, Field::Name, ""},
        {"ParentKeyName of 1 MiB", {sz("ParentKeyName", mega)}, Field::Dropped, ""},
        {"ReleaseType cut at a NUL",
         {rawString("ReleaseType", REG_SZ, std::u16string(u"Sec\0urity Update", 16))}, Field::Name, ""},
        {"ReleaseType hotfix after 1 MiB", {sz("ReleaseType", mega + "HotFix")}, Field::Dropped, ""},
        {"ReleaseType as REG_MULTI_SZ",
         {rawString("ReleaseType", REG_MULTI_SZ, std::u16string(u"Security Update\0\0", 17))}, Field::Name, ""},
    };
}

class HostileRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(root.get(), nullptr);
        purgeLeftovers(root.get());
    }
    void TearDown() override { purgeLeftovers(root.get()); }
    UninstallRoot root;
};

}  // namespace

TEST_F(HostileRegistry, EveryValueShapeIsReadAsDocumented) {
    ScopedEnv longVar(kLongVar, "q");
    ScopedEnv dateVar(kDateVar, "20240229");
    const std::vector<Row> rows = valueRows();
    Registrations regs(root);
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string n = std::to_string(i);
        std::vector<Value> values = rows[i].values;
        bool hasName = false, hasVersion = false;
        for (const auto& v : values) {
            hasName = hasName || _stricmp(v.name.c_str(), "DisplayName") == 0;
            hasVersion = hasVersion || v.name == "DisplayVersion";
        }
        // Every row is a program of its own: a name where the row gives none, and a version
        // where the row gives none, so that no two rows count as one program.
        if (!hasName) values.push_back(sz("DisplayName", "QlmHostile value " + n));
        if (!hasVersion) values.push_back(sz("DisplayVersion", "row " + n));
        names.push_back(u"QlmHostileValue " + utf8ToUtf16(n));
        ASSERT_TRUE(regs.add(names.back(), values)) << rows[i].what;
    }

    const auto t0 = std::chrono::steady_clock::now();
    const EntryList all = scanAll();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    std::cout << rows.size() << " hostile registrations scanned in " << ms.count() << " ms\n";
    const auto found = byKeyPath(all);

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.what);
        const auto it = found.find(keyPathOf(names[i]));
        if (r.field == Field::Dropped) {
            EXPECT_EQ(it, found.end());
            continue;
        }
        ASSERT_NE(it, found.end());
        ASSERT_EQ(it->second.size(), 1u);
        const Entry& e = *it->second[0];
        expectWellFormed(e);
        EXPECT_EQ(e.Hive, kRoot);
        EXPECT_EQ(e.Wow64, kView);
        // Field::Name with an empty wish only asks for the entry to be kept.
        if (r.field == Field::Name && r.want.empty()) continue;
        const std::string got = fieldOf(e, r.field);
        EXPECT_TRUE(got == r.want) << "got " << head(got) << ", want " << head(r.want);
    }
}

namespace {

struct NameRow {
    const char* what;
    std::u16string name;
    bool listed;  // listed under exactly this key path
};

std::u16string repeat(std::u16string_view s, std::size_t n) {
    std::u16string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::vector<NameRow> nameRows() {
    std::u16string longest = u"QlmHostile long ";
    longest.append(255 - longest.size(), u'L');
    std::u16string longestWide = u"QlmHostile wide ";
    longestWide += repeat(u"\U0001F600", (255 - longestWide.size()) / 2);
    longestWide.append(255 - longestWide.size(), u'W');
    return {
        {"non-BMP characters", u"QlmHostile \U0001F600\U00010000\U0010FFFD", true},
        {"255 units", longest, true},
        {"255 units with surrogate pairs", longestWide, true},
        {"control characters", u"QlmHostile \x01\x09\x0A\x0D\x1B\x7F\x85", true},
        {"leading and trailing spaces", u"  QlmHostile spaced  ", true},
        {"a dot", u".", true},
        {"two dots", u"..", true},
        {"looks like a drive path", u"C:/QlmHostile/../..", true},
        {"looks like a UNC path", u"//?/QlmHostile", true},
        {"every ASCII punctuation but the backslash", u"QlmHostile !\"#$%&'()*+,-./:;<=>?@[]^_`{|}~", true},
        {"variable reference", u"QlmHostile %windir%", true},
        {"noncharacters, BOM, direction marks", u"QlmHostile \xFFFF\xFFFE\xFEFF\x202E\x200B", true},
        {"only a replacement character", u"QlmHostile \xFFFD", true},
        // A name that UTF-8 cannot hold cannot be named again to open, check or delete the
        // key, so the registration is left out rather than shown under another key's path.
        {"an unpaired high surrogate", u"QlmHostile \xD800", false},
        {"an unpaired low surrogate", u"QlmHostile \xDC00 lone", false},
        {"surrogates in reverse order", u"QlmHostile \xDE00\xD83D", false},
        {"a NUL inside", std::u16string(u"QlmHostile nul\0tail", 19), false},
        {"a NUL first", std::u16string(u"\0QlmHostile first", 17), false},
        {"nothing but a NUL", std::u16string(u"\0", 1), false},
    };
}

}  // namespace

TEST_F(HostileRegistry, KeyNamesOfEveryKind) {
    // A value the uninstall key itself holds: a key whose name reads as empty must never be
    // opened as the uninstall key and listed.
    ASSERT_TRUE(setValues(root.get(), {sz("DisplayName", "QlmHostile the uninstall key")}));
    const std::vector<NameRow> rows = nameRows();
    Registrations regs(root);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(regs.add(rows[i].name, {sz("DisplayName", "QlmHostile name " + std::to_string(i))}))
            << rows[i].what;
    }
    // Keys that some of the names above turn into once the unreadable part is replaced or
    // cut: each is listed once, with its own values.
    ASSERT_TRUE(regs.add(u"QlmHostile \xFFFD lone", {sz("DisplayName", "QlmHostile replaced sibling")}));
    ASSERT_TRUE(regs.add(u"QlmHostile nul", {sz("DisplayName", "QlmHostile cut sibling")}));
    // One registration that may not be read at all, between the others.
    ASSERT_TRUE(regs.add(u"QlmHostile denied", {sz("DisplayName", "QlmHostile denied")}));
    DeniedKey denied(kRoot, kView, uninstallKeyPath("QlmHostile denied"));
    ASSERT_TRUE(denied.ok());

    const EntryList all = scanAll();
    std::map<std::string, std::vector<EntryPtr>> byName;
    for (const auto& e : all) byName[e->Name].push_back(e);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const NameRow& r = rows[i];
        SCOPED_TRACE(r.what);
        const auto& list = byName["QlmHostile name " + std::to_string(i)];
        if (!r.listed) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        ASSERT_EQ(list.size(), 1u);
        const Entry& e = *list[0];
        expectWellFormed(e);
        EXPECT_EQ(utf8ToUtf16(e.KeyPath), utf8ToUtf16(kUninstallKeyPath) + u"\\" + r.name);
        EXPECT_TRUE(keyExists(e));
        // The key path opens the key the values were read from.
        const RegOpenResult again = regOpen(e.Hive, e.KeyPath, e.Wow64);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(regGetString(again.key.get(), "DisplayName"), e.Name);
    }
    for (const char* sibling : {"QlmHostile replaced sibling", "QlmHostile cut sibling"}) {
        const auto& list = byName[sibling];
        ASSERT_EQ(list.size(), 1u) << sibling;
        EXPECT_TRUE(keyExists(*list[0])) << sibling;
    }
    EXPECT_TRUE(byName["QlmHostile denied"].empty());
    EXPECT_TRUE(byName["QlmHostile the uninstall key"].empty());
    for (const auto& e : all) EXPECT_NE(e->KeyPath, uninstallKeyPath("")) << e->Name;
}

// Ten thousand registrations under one uninstall key: all listed by one scan; a second scan
// while another thread deletes them lists only what it could read and never fails.
TEST_F(HostileRegistry, TenThousandSubkeys) {
    constexpr int kCount = 10000;
    auto nameOf = [](int i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "QlmMany %05d", i);
        return std::string(buf);
    };
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCount; ++i) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root.get(), u16(nameOf(i)), 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr, &k,
                                  nullptr),
                  ERROR_SUCCESS)
            << i;
        const std::string display = nameOf(i) + " 程序";
        const WideText w = u16(display);
        RegSetValueExW(k, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(w.get()),
                       static_cast<DWORD>((w.buf.size() + 1) * 2));
        RegCloseKey(k);
    }
    const auto t1 = std::chrono::steady_clock::now();

    const EntryList all = scanAll();
    const auto t2 = std::chrono::steady_clock::now();
    std::vector<bool> seen(kCount, false);
    int listed = 0;
    for (const auto& e : all) {
        if (e->Name.rfind("QlmMany ", 0) != 0) continue;
        ++listed;
        const int i = std::stoi(e->Name.substr(8, 5));
        ASSERT_GE(i, 0);
        ASSERT_LT(i, kCount);
        EXPECT_FALSE(seen[i]) << i;
        seen[i] = true;
        EXPECT_EQ(e->Name, nameOf(i) + " 程序");
        EXPECT_EQ(e->KeyPath, uninstallKeyPath(nameOf(i)));
    }
    EXPECT_EQ(listed, kCount);

    // The second scan races the clean-up.
    std::thread remover([&] {
        for (int i = 0; i < kCount; ++i) RegDeleteKeyExW(root.get(), u16(nameOf(i)), kView, 0);
    });
    const EntryList during = scanAll();
    remover.join();
    const auto t3 = std::chrono::steady_clock::now();
    int stillListed = 0;
    for (const auto& e : during) {
        if (e->Name.rfind("QlmMany ", 0) != 0) continue;
        ++stillListed;
        EXPECT_EQ(e->KeyPath, uninstallKeyPath(e->Name.substr(0, 13)));
    }
    EXPECT_LE(stillListed, kCount);
    auto msBetween = [](auto a, auto b) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
    };
    std::cout << "create " << msBetween(t0, t1) << " ms, scan " << msBetween(t1, t2)
              << " ms, scan while deleting " << msBetween(t2, t3) << " ms (" << stillListed << " still listed)\n";
}

namespace {

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    HANDLE h = CreateFileW(u16(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = bytes.empty() || (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                                      written == bytes.size());
    CloseHandle(h);
    return ok;
}

// A named pipe that accepts a connection and then never sends anything.
class SilentPipe {
public:
    explicit SilentPipe(const std::string& name) : path_("\\\\.\\pipe\\" + name) {
        h_ = CreateNamedPipeW(u16(path_), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                              4096, 4096, 0, nullptr);
    }
    ~SilentPipe() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    SilentPipe(const SilentPipe&) = delete;
    SilentPipe& operator=(const SilentPipe&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace

// Icon references that name files whose contents lie about their own sizes, devices, pipes,
// folders and paths beyond any limit: no icon, no crash, no wait; sound files still give
// their icons.
TEST(HostileIcons, DisplayIconsNeverCrashOrBlock) {
    using namespace icobytes;
    const ScratchFolder scratch(tempFolder() + "\\qlm-hostile-icons-" + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(scratch.made());
    const std::string& dir = scratch.path();
    std::vector<std::uint8_t> manyImages = icon();
    manyImages[kCount] = manyImages[kCount + 1] = 0xFF;  // 65535 images in a file of one
    const std::vector<std::uint8_t> farImage = iconWith(kEntryOffset, 0x7FFFFFF0);
    const std::vector<std::uint8_t> hugeBitmap = [] {
        auto b = iconWith(kBmpWidth, 0x7FFFFFFF);
        set32(b, kBmpHeight, 0x7FFFFFFF);
        return b;
    }();
    ASSERT_TRUE(writeFile(dir + "\\good.ico", icon()));
    ASSERT_TRUE(CopyFileW(u16(std::string(QLM_TEST_ICON_DIR) + "\\icon_pair.exe"), u16(dir + "\\good.exe"), FALSE));
    ASSERT_TRUE(writeFile(dir + "\\many.exe", manyImages));
    ASSERT_TRUE(writeFile(dir + "\\many.ico", manyImages));
    ASSERT_TRUE(writeFile(dir + "\\far.dll", farImage));
    ASSERT_TRUE(writeFile(dir + "\\huge.ico", hugeBitmap));
    ASSERT_TRUE(writeFile(dir + "\\huge.exe", hugeBitmap));
    ASSERT_TRUE(writeFile(dir + "\\ne.exe", neProgram()));
    ASSERT_TRUE(writeFile(dir + "\\empty.ico", {}));
    ASSERT_TRUE(CreateDirectoryW(u16(dir + "\\folder.ico"), nullptr));
    const SilentPipe pipe("qlm-hostile-" + std::to_string(GetCurrentProcessId()));
    const SilentPipe icoPipe("qlm-hostile-" + std::to_string(GetCurrentProcessId()) + ".ico");
    ASSERT_TRUE(pipe.ok() && icoPipe.ok());

    struct Case {
        std::string displayIcon;
        bool icon;
    } cases[] = {
        {dir + "\\good.ico", true},
        {"\"" + dir + "\\good.exe\",0", true},
        {"shell32.dll,0", true},  // found along the search path, as the system finds it
        {dir + "\\many.exe,0", false},
        {dir + "\\many.ico", false},
        {dir + "\\far.dll", false},
        {dir + "\\huge.ico", false},
        {"\"" + dir + "\\huge.ico\",3", false},
        {dir + "\\huge.exe", false},
        {dir + "\\ne.exe,0", false},
        {dir + "\\empty.ico", false},
        {dir + "\\folder.ico", false},
        {dir, false},
        {pipe.path(), false},
        {pipe.path() + ",0", false},
        {icoPipe.path(), false},
        {"CON", false},
        {"CONIN$", false},
        {"NUL.ico", false},
        {"COM1", false},
        {"\\\\.\\C:", false},
        {"\\\\?\\GLOBALROOT\\Device\\Null", false},
        {"C:\\" + std::string(40000, 'a') + ".exe,0", false},
        {"C:\\" + std::string(40000, 'a') + ".ico", false},
        {"shell32.dll,-2147483648", false},
        {"shell32.dll,2147483647", false},
        {"shell32.dll,99999999999", false},  // no number: the whole text is the path
        {"%QLMHOSTILE_UNSET%\\a.exe", false},
        {",", false},
        {"\"\"\"", false},
        {std::string(1 << 20, ','), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(head(c.displayIcon));
        const auto t0 = std::chrono::steady_clock::now();
        const HICON h = iconFromDisplayIcon(c.displayIcon, 96);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(h != nullptr, c.icon);
        EXPECT_LT(ms, 5000);
        if (h) DestroyIcon(h);
    }

    // An entry whose every source is hostile falls through to the shared icon.
    const std::string folder = dir + "\\App";
    ASSERT_TRUE(CreateDirectoryW(u16(folder), nullptr));
    ASSERT_TRUE(writeFile(folder + "\\app.exe", neProgram()));
    ASSERT_TRUE(writeFile(folder + "\\tool.exe", manyImages));
    const std::string uninstaller = dir + "\\Un";
    ASSERT_TRUE(CreateDirectoryW(u16(uninstaller), nullptr));
    ASSERT_TRUE(writeFile(uninstaller + "\\unins000.exe", hugeBitmap));
    Entry e;
    e.DisplayIcon = dir + "\\huge.ico";
    e.InstallLocation = folder;
    e.UninstallString = "\"" + uninstaller + "\\unins000.exe\" /uninstall";
    const iconRes r = iconForEntry(e, 96);
    EXPECT_EQ(r.h, LoadIconW(nullptr, IDI_APPLICATION));
    EXPECT_FALSE(r.own);
    EXPECT_EQ(iconFromInstallDir(folder), nullptr);
}
