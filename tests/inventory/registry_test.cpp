// Registry access against the real registry of the test prefix.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/env.h"
#include "base/text.h"
#include "inventory/registry.h"
#include "support/registry_fixture.h"

using namespace regfix;

namespace {
// Key under the current user's hive that the fixture fills and SetUp opens in the 64-bit view.
const std::string kTestPath = "Software\\QlmTest\\Registry";

std::u16string units(std::size_t n, char16_t c) { return std::u16string(n, c); }

// A key full of awkward values, opened read-only the way the product opens keys.
class RegistryValues : public ::testing::Test {
protected:
    // fixture_ is a member, so the key and its values are written before SetUp runs. Checking it
    // first keeps a failed write from being reported as a failed open, and a fatal failure here
    // makes gtest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(fixture_.ok());
        opened_ = regOpen(kHiveCurrentUser, kTestPath, kView64);
        ASSERT_TRUE(opened_.ok()) << opened_.error;
    }
    HKEY key() const { return opened_.key.get(); }

    // Values are written with explicit types and raw bytes, so the table can hold data an ordinary
    // writer would not produce: strings without a terminator, an odd byte count, NULs inside,
    // wrong types, and short or long DWORDs. sz adds a terminator (the Long check below counts
    // 5000 characters as 5001 units), so JustOver stores 2048 units while Fits stores 2047.
    TempKey fixture_{kHiveCurrentUser, kView64, kTestPath,
                     {
                         rawString("NoNul", REG_SZ, u"abc"),
                         rawString("EmbeddedNul", REG_SZ, std::u16string(u"ab\0cd\0", 6)),
                         expandSz("Expand", "%ProgramFiles%\\QlmTest App"),
                         sz("ExpandAsSz", "%ProgramFiles%\\QlmTest App"),
                         expandSz("ExpandPadded", "  %ProgramFiles%\\QlmTest App \t"),
                         expandSz("ExpandUnknown", "%QLMTEST_UNDEFINED%\\x"),
                         sz("Spaces", " \t\r\n\xE3\x80\x80 "),
                         sz("Padded", "  卸载 程序\t "),
                         raw("OddBytes", REG_SZ, {'a', 0, 'b'}),
                         raw("Empty", REG_SZ, {}),
                         rawString("Multi", REG_MULTI_SZ, std::u16string(u"a\0b\0\0", 5)),
                         rawString("Binary", REG_BINARY, u"abc"),
                         dword("Dword", 5),
                         // Around the size where one read no longer fits a small buffer.
                         rawString("Fits", REG_SZ, units(2047, u'f')),
                         sz("JustOver", std::string(2047, 'j')),
                         sz("Long", std::string(5000, 'L')),
                         dword("D4", 0x12345678),
                         raw("D8", REG_DWORD, {1, 2, 3, 4, 5, 6, 7, 8}),
                         raw("D3", REG_DWORD, {0x01, 0x02, 0x03}),
                         raw("D2", REG_DWORD, {0x34, 0x12}),
                         raw("D1", REG_DWORD, {0x7F}),
                         raw("D0", REG_DWORD, {}),
                         raw("Qword", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}),
                         raw("BigEndian", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}),
                         sz("DwordAsText", "1"),
                         sz("", "default value"),
                     }};
    // Declared after fixture_, so it is destroyed first, and the key handle is closed before the
    // TempKey's own cleanup runs.
    RegOpenResult opened_;
};
}  // namespace

// regGetString stops at the first NUL and trims white space, including the ideographic space, at
// both ends. Only REG_EXPAND_SZ is expanded, and an unknown variable stays as written. Non-string
// types, empty data and missing names all give an empty string. Fits, JustOver and Long show that
// lengths on both sides of 2048 units come back whole.
TEST_F(RegistryValues, GetStringTable) {
    // Read from the process environment to build the expected expansions. The test stops if it is
    // empty, since the Expand cases would then prove nothing.
    const std::string programFiles = getEnv("ProgramFiles");
    ASSERT_FALSE(programFiles.empty());
    struct Case {
        const char* name;
        std::string want;
    } cases[] = {
        {"NoNul", "abc"},
        {"EmbeddedNul", "ab"},
        {"Expand", programFiles + "\\QlmTest App"},
        {"ExpandAsSz", "%ProgramFiles%\\QlmTest App"},
        {"ExpandPadded", programFiles + "\\QlmTest App"},
        {"ExpandUnknown", "%QLMTEST_UNDEFINED%\\x"},
        {"Spaces", ""},
        {"Padded", "卸载 程序"},
        {"OddBytes", "ab"},  // the odd byte pairs with the zero after it
        {"Empty", ""},
        {"Multi", ""},
        {"Binary", ""},
        {"Dword", ""},
        {"Fits", std::string(2047, 'f')},
        {"JustOver", std::string(2047, 'j')},
        {"Long", std::string(5000, 'L')},
        {"Missing", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(regGetString(key(), c.name), c.want) << c.name;
    // If ProgramFiles held a percent sign, an unexpanded result could still equal the expected
    // text. Ruling that out makes the Expand case prove that expansion happened.
    EXPECT_EQ(programFiles.find('%'), std::string::npos);
}

// regGetRaw returns the stored type and bytes with two zero bytes added, so NoNul's 6 bytes become
// 8 and OddBytes' 3 become 5. Long is 5001 units, or 10002 bytes, plus 2 for 10004. Byte 9998 is
// the low byte of unit 4999, the last 'L', and the final four bytes are the stored terminator and
// the two added zeros.
TEST_F(RegistryValues, GetRawKeepsTypeAndAppendsTwoZeroBytes) {
    const RegRaw noNul = regGetRaw(key(), "NoNul");
    ASSERT_TRUE(noNul.present);
    EXPECT_EQ(noNul.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(noNul.data, (std::vector<std::uint8_t>{'a', 0, 'b', 0, 'c', 0, 0, 0}));

    const RegRaw odd = regGetRaw(key(), "OddBytes");
    ASSERT_TRUE(odd.present);
    EXPECT_EQ(odd.data, (std::vector<std::uint8_t>{'a', 0, 'b', 0, 0}));

    const RegRaw longValue = regGetRaw(key(), "Long");
    ASSERT_TRUE(longValue.present);
    ASSERT_EQ(longValue.data.size(), 5001u * 2 + 2);
    EXPECT_EQ(longValue.data[9998], 'L');
    EXPECT_EQ(std::count(longValue.data.end() - 4, longValue.data.end(), 0), 4);

    const RegRaw multi = regGetRaw(key(), "Multi");
    ASSERT_TRUE(multi.present);
    EXPECT_EQ(multi.type, static_cast<DWORD>(REG_MULTI_SZ));
    // Five units are 10 bytes, plus the two added zeros.
    EXPECT_EQ(multi.data.size(), 12u);

    EXPECT_FALSE(regGetRaw(key(), "Missing").present);
    EXPECT_FALSE(regGetRaw(key(), "Empty").present);  // no data counts as absent
    EXPECT_FALSE(regGetRaw(key(), "D0").present);
}

// A name with a NUL inside must not be cut at the NUL. "No\0Nul" would become "No", and "\0" would
// become the empty name, which names the default value. The first line shows that the default
// value exists and holds text.
TEST_F(RegistryValues, NameWithNulIsAbsentNotTheDefaultValue) {
    ASSERT_EQ(regGetString(key(), ""), "default value");
    EXPECT_FALSE(regGetRaw(key(), std::string("No\0Nul", 6)).present);
    EXPECT_EQ(regGetString(key(), std::string("\0", 1)), "");
}

// regGetDword accepts only REG_DWORD data of at least two bytes. It reads up to the first four
// bytes little-endian and fills missing high bytes with zero, so D3 gives 0x00030201. One byte, no
// data, other integer types and text all give present false with value 0.
TEST_F(RegistryValues, GetDwordTable) {
    struct Case {
        const char* name;
        bool present;
        std::uint32_t value;
    } cases[] = {
        {"D4", true, 0x12345678},
        {"D8", true, 0x04030201},  // the first four bytes
        {"D3", true, 0x00030201},
        {"D2", true, 0x00001234},
        {"D1", false, 0},
        {"D0", false, 0},
        {"Qword", false, 0},
        {"BigEndian", false, 0},
        {"DwordAsText", false, 0},
        {"Missing", false, 0},
    };
    for (const auto& c : cases) {
        const RegDword d = regGetDword(key(), c.name);
        EXPECT_EQ(d.present, c.present) << c.name;
        EXPECT_EQ(d.value, c.value) << c.name;
    }
}

// regOpen puts the Win32 status in error and the handle in key. A write through the returned
// handle fails with ERROR_ACCESS_DENIED, which shows the key was opened without write access.
TEST(RegOpen, OpensReadOnlyAndReportsTheWin32Error) {
    TempKey k(kHiveCurrentUser, kView64, "Software\\QlmTest\\Open", {sz("v", "x")});
    ASSERT_TRUE(k.ok());

    RegOpenResult r = regOpen(kHiveCurrentUser, "Software\\QlmTest\\Open", kView64);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.key);
    EXPECT_EQ(regGetString(r.key.get(), "v"), "x");
    const BYTE data[] = {'y', 0, 0, 0};
    EXPECT_EQ(RegSetValueExW(r.key.get(), L"v", 0, REG_SZ, data, sizeof data),
              ERROR_ACCESS_DENIED);

    const RegOpenResult missing = regOpen(kHiveCurrentUser, "Software\\QlmTest\\Nope", kView64);
    EXPECT_EQ(missing.error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.key);

    // Handed to the system as "no path", this would open the root itself.
    const RegOpenResult nul =
        regOpen(kHiveCurrentUser, std::string("Software\\QlmTest\\Open") + '\0' + "x", kView64);
    EXPECT_EQ(nul.error, ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(nul.key);

    // The SDK's sign-extended form of a predefined key names the same root.
    EXPECT_TRUE(regOpen(reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER),
                        "Software\\QlmTest\\Open", kView64)
                    .ok());
}

// The key exists only in the 32-bit view of the machine hive, so it opens there but is not found
// from the 64-bit view.
TEST(RegOpen, ViewSelectsTheMachineRegistryHalf) {
    TempKey k(kHiveLocalMachine, kView32, "SOFTWARE\\QlmTest\\ViewOnly32", {sz("v", "x")});
    ASSERT_TRUE(k.ok());
    EXPECT_TRUE(regOpen(kHiveLocalMachine, "SOFTWARE\\QlmTest\\ViewOnly32", kView32).ok());
    EXPECT_EQ(regOpen(kHiveLocalMachine, "SOFTWARE\\QlmTest\\ViewOnly32", kView64).error,
              ERROR_FILE_NOT_FOUND);
}

// regEnumKeys returns direct child names in no set order, so both lists are sorted before they are
// compared. The grandchild Inner is not listed, a 255-character name and a non-ASCII name come
// back intact, and a key with no children gives an empty list.
TEST(RegEnumKeys, ListsDirectSubkeysOnly) {
    const std::string base = "Software\\QlmTest\\Enum";
    // Locals are destroyed in reverse order, so nested's TempKey goes first and parent's last.
    TempKey parent(kHiveCurrentUser, kView64, base, {});
    const std::string longName(255, 'n');  // the longest name a key may have
    TempKey a(kHiveCurrentUser, kView64, base + "\\Alpha", {});
    TempKey b(kHiveCurrentUser, kView64, base + "\\卸载程序", {});
    TempKey c(kHiveCurrentUser, kView64, base + "\\" + longName, {});
    TempKey nested(kHiveCurrentUser, kView64, base + "\\Alpha\\Inner", {});
    ASSERT_TRUE(parent.ok() && a.ok() && b.ok() && c.ok() && nested.ok());

    const RegOpenResult r = regOpen(kHiveCurrentUser, base, kView64);
    ASSERT_TRUE(r.ok());
    std::vector<std::string> names = regEnumKeys(r.key.get());
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = {"Alpha", longName, "卸载程序"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);

    const RegOpenResult leaf = regOpen(kHiveCurrentUser, base + "\\Alpha\\Inner", kView64);
    ASSERT_TRUE(leaf.ok());
    EXPECT_TRUE(regEnumKeys(leaf.key.get()).empty());
}

// keyExists looks the key up from the Entry's Hive, Wow64 and KeyPath at call time. The same path
// in the other view is not found, and neither is the key once it has been removed.
TEST(KeyExists, FollowsTheRegistration) {
    TempKey k = registerProgram(kHiveLocalMachine, kView32, "QlmTestExists",
                                {sz("DisplayName", "QlmTest Exists")});
    ASSERT_TRUE(k.ok());
    Entry e;
    e.Hive = kHiveLocalMachine;
    e.Wow64 = kView32;
    e.KeyPath = uninstallKeyPath("QlmTestExists");
    EXPECT_TRUE(keyExists(e));
    e.Wow64 = kView64;
    EXPECT_FALSE(keyExists(e));  // same path, other view
    e.Wow64 = kView32;
    ASSERT_TRUE(k.remove());
    EXPECT_FALSE(keyExists(e));
}

// expandEnv expands only when the whole result, with its NUL, fits in 2048 units, and otherwise
// returns the input unchanged. "%QLMTEST_2047%" needs exactly 2048 units and expands, while
// "x%QLMTEST_2047%" needs 2049 and is kept whole. An undefined variable stays as written while
// others in the same text expand.
TEST(ExpandEnv, ExpandsOnlyWhatFits) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"QLMTEST_2047", std::wstring(2047, L'a').c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"QLMTEST_2048", std::wstring(2048, L'b').c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"QLMTEST_SHORT", L"短"));
    struct Case {
        std::string in;
        std::string want;
    } cases[] = {
        {"%QLMTEST_SHORT%\\x", "短\\x"},
        {"%QLMTEST_2047%", std::string(2047, 'a')},  // with its NUL exactly 2048 units
        {"%QLMTEST_2048%", "%QLMTEST_2048%"},        // one unit too many
        {"x%QLMTEST_2047%", "x%QLMTEST_2047%"},
        {"%QLMTEST_UNDEFINED%\\%QLMTEST_SHORT%", "%QLMTEST_UNDEFINED%\\短"},
        {"100%", "100%"},
        // Text without "%" is handed back byte for byte, even bytes that are not UTF-8.
        {"C:\\a\xFF" "b", "C:\\a\xFF" "b"},
        {std::string(3000, 'z'), std::string(3000, 'z')},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(expandEnv(c.in), c.want) << c.in.substr(0, 40);
}
