// The text of registry backups: every value type in the form regedit imports, the file
// layout and encoding, where keys of the 32-bit view are written, and the file's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/entry.h"
#include "residue/reg_file.h"
#include "support/utf16_bytes.h"

namespace {

// Byte i holds i modulo 256, so its expected hex form is i & 0xFF.
std::vector<std::uint8_t> iota(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

}  // namespace

// Strings are written quoted only when the bytes pass isPlainRegString; otherwise the exact bytes
// go out as hex(1). A dword is written as dword: with 8 lowercase digits, most significant first,
// only when it has exactly 4 bytes; any other length goes out as hex(4). Type 3 is written as hex:
// with no number, and every other type as hex(n) with n in lowercase hex (11 becomes b). An empty
// name becomes @.
TEST(RegValueText, EveryTypeInTheFormRegeditImports) {
    const struct {
        RegFileValue value;
        const char* want;
    } cases[] = {
        {{"Name", 1, utf16Bytes(u"abc")}, R"("Name"="abc")"},
        {{"", 1, utf16Bytes(u"default")}, R"(@="default")"},
        {{"", 1, utf16Bytes(u"")}, R"(@="")"},
        {{R"(a"b\c)", 1, utf16Bytes(uR"(C:\x "y")")}, R"("a\"b\\c"="C:\\x \"y\"")"},
        {{"名称", 1, utf16Bytes(u"卸载 😀")}, "\"名称\"=\"卸载 😀\""},
        {{"=[x]", 1, utf16Bytes(u"a=b;c")}, R"("=[x]"="a=b;c")"},
        // Not a plain terminated string: the exact bytes go as hex(1).
        {{"NoNul", 1, utf16Bytes(u"ab", false)}, R"("NoNul"=hex(1):61,00,62,00)"},
        {{"InnerNul", 1, utf16Bytes(std::u16string_view(u"a\0b", 3))}, R"("InnerNul"=hex(1):61,00,00,00,62,00,00,00)"},
        {{"Lf", 1, utf16Bytes(u"a\nb")}, R"("Lf"=hex(1):61,00,0a,00,62,00,00,00)"},
        {{"Cr", 1, utf16Bytes(u"a\r")}, R"("Cr"=hex(1):61,00,0d,00,00,00)"},
        {{"Odd", 1, {0x61, 0x00, 0x62}}, R"("Odd"=hex(1):61,00,62)"},
        {{"Empty", 1, {}}, R"("Empty"=hex(1):)"},
        {{"Lone", 1, {0x00, 0xD8, 0x00, 0x00}}, R"("Lone"=hex(1):00,d8,00,00)"},
        {{"Expand", 2, utf16Bytes(u"%A%")}, R"("Expand"=hex(2):25,00,41,00,25,00,00,00)"},
        {{"Binary", 3, {0x01, 0xFF}}, R"("Binary"=hex:01,ff)"},
        {{"NoBytes", 3, {}}, R"("NoBytes"=hex:)"},
        {{"Dword", 4, {0x78, 0x56, 0x34, 0x12}}, R"("Dword"=dword:12345678)"},
        {{"Zero", 4, {0, 0, 0, 0}}, R"("Zero"=dword:00000000)"},
        {{"Short", 4, {0x34, 0x12}}, R"("Short"=hex(4):34,12)"},
        {{"Long", 4, {1, 2, 3, 4, 5}}, R"("Long"=hex(4):01,02,03,04,05)"},
        {{"Big", 5, {0, 0, 0, 1}}, R"("Big"=hex(5):00,00,00,01)"},
        {{"Link", 6, {0x5C, 0x00}}, R"("Link"=hex(6):5c,00)"},
        {{"Multi", 7, utf16Bytes(std::u16string_view(u"a\0b\0", 4))}, R"("Multi"=hex(7):61,00,00,00,62,00,00,00,00,00)"},
        {{"Res", 8, {0xAB}}, R"("Res"=hex(8):ab)"},
        {{"Qword", 11, {1, 0, 0, 0, 0, 0, 0, 0x80}}, R"("Qword"=hex(b):01,00,00,00,00,00,00,80)"},
        {{"None", 0, {}}, R"("None"=hex(0):)"},
        {{"NoneData", 0, {7}}, R"("NoneData"=hex(0):07)"},
        {{"Custom", 0x12345, {9}}, R"("Custom"=hex(12345):09)"},
        {{"", 3, {1}}, R"(@=hex:01)"},
    };
    for (const auto& c : cases) EXPECT_EQ(regValueText(c.value), c.want) << c.value.name;
}

// The unwrapped text is 3n + 10 characters (11 for "Blob"=hex: plus 3 per byte, minus the last
// comma). So n = 23 already gives 79 characters, and every size listed here wraps.
TEST(RegValueText, LongDataWrapsLikeRegeditAndReadsBackWhole) {
    for (std::size_t n : {23u, 24u, 25u, 100u, 1000u}) {
        const RegFileValue v{"Blob", 3, iota(n)};
        const std::string text = regValueText(v);
        // Every line ends in a backslash except the last, stays within 80 characters, and
        // continuation lines start with two spaces.
        std::string joined;
        // start is the offset of the current line; 0 means the first line, which has no indent.
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = text.find("\r\n", start);
            const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            EXPECT_LE(line.size(), 80u) << n;
            if (start > 0) {
                ASSERT_EQ(line.substr(0, 2), "  ") << n;
                // Exactly two spaces: a third space would put a blank before the first byte of the
                // line.
                ASSERT_NE(line[2], ' ') << n;
            }
            // The two-space indent is removed so the continued lists can be joined.
            std::string body = start > 0 ? line.substr(2) : line;
            if (end == std::string::npos) {
                EXPECT_NE(body.back(), '\\') << n;
                joined += body;
                break;
            }
            ASSERT_EQ(body.back(), '\\') << n;
            // A break comes only after a comma, so dropping the backslash alone leaves the comma
            // that joins the list to the next line.
            ASSERT_EQ(body[body.size() - 2], ',') << n << " breaks only after a comma";
            body.pop_back();
            joined += body;
            // Skips the CRLF to reach the next line.
            start = end + 2;
        }
        std::string want = "\"Blob\"=hex:";
        for (std::size_t i = 0; i < n; ++i) {
            char buf[4];
            // Lowercase, two-digit hex, the same form the writer uses.
            std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(i & 0xFF));
            want += buf;
            if (i + 1 < n) want += ',';
        }
        EXPECT_EQ(joined, want) << n;
        // The list wraps exactly when its unwrapped form is longer than 78 characters.
        EXPECT_EQ(text.find("\r\n") == std::string::npos, want.size() <= 78) << n;
    }
}

// CRLF line endings throughout, and every key block, even an empty one, is followed by a blank
// line. 42 is written as dword:0000002a. With no keys, the file is the header followed by one
// blank line.
TEST(RegFileText, HeaderThenEachKeyWithItsValuesAndABlankLine) {
    const std::vector<RegFileKey> keys = {
        {"HKEY_CURRENT_USER\\Software\\Vendor\\Tool", {{"", 1, utf16Bytes(u"x")}, {"Size", 4, {42, 0, 0, 0}}}},
        {"HKEY_CURRENT_USER\\Software\\Vendor\\Tool\\Empty", {}},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor", {{"B", 3, {}}}},
    };
    EXPECT_EQ(regFileText(keys),
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Vendor\\Tool]\r\n"
              "@=\"x\"\r\n"
              "\"Size\"=dword:0000002a\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Vendor\\Tool\\Empty]\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor]\r\n"
              "\"B\"=hex:\r\n"
              "\r\n");
    EXPECT_EQ(regFileText({}), "Windows Registry Editor Version 5.00\r\n\r\n");
}

TEST(RegFileBytes, Utf16LittleEndianAfterAByteOrderMark) {
    // The UTF-8 input comes out as FF FE followed by UTF-16LE units, with the emoji as a surrogate
    // pair and no terminating NUL added.
    EXPECT_EQ(regFileBytes("A\r\n卸😀"),
              (std::vector<std::uint8_t>{0xFF, 0xFE, 'A', 0, '\r', 0, '\n', 0, 0x78, 0x53, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(regFileBytes(""), (std::vector<std::uint8_t>{0xFF, 0xFE}));
}

// The bytes count as plain only if they have an even length, end in exactly one NUL unit with no
// other NUL before it, contain no CR or LF, and have every surrogate correctly paired. A tab is
// allowed, and the empty vector and a lone zero byte are not.
TEST(IsPlainRegString, OnlyOneTerminatedLineOfValidText) {
    EXPECT_TRUE(isPlainRegString(utf16Bytes(u"a b\tc")));
    EXPECT_TRUE(isPlainRegString(utf16Bytes(u"")));
    EXPECT_TRUE(isPlainRegString(utf16Bytes(u"😀")));
    EXPECT_FALSE(isPlainRegString({}));
    EXPECT_FALSE(isPlainRegString({0}));
    EXPECT_FALSE(isPlainRegString(utf16Bytes(u"a", false)));
    EXPECT_FALSE(isPlainRegString(utf16Bytes(std::u16string_view(u"a\0", 2))));  // two NULs
    EXPECT_FALSE(isPlainRegString(utf16Bytes(u"\xDE00")));                      // lone low surrogate
    EXPECT_FALSE(isPlainRegString(utf16Bytes(u"\xD83D" u"a")));                 // high without low
    EXPECT_FALSE(isPlainRegString(utf16Bytes(u"a\r\nb")));
}

// Quotes, backslashes, '=', brackets and non-ASCII text are allowed because the writer escapes
// them. CR, LF and NUL are the characters that make a name unwritable.
TEST(RegNameWritable, NoLineBreakAndNoNul) {
    EXPECT_TRUE(regNameWritable(""));
    EXPECT_TRUE(regNameWritable("a\"b\\c=[d] 名"));
    EXPECT_FALSE(regNameWritable("a\nb"));
    EXPECT_FALSE(regNameWritable("a\r"));
    EXPECT_FALSE(regNameWritable(std::string("a\0b", 3)));
}

// Only the two hive constants get names; any other handle value, including 0x80000000 and 0, gives
// an empty string.
TEST(RegRootName, OnlyTheTwoRootsWeDeleteFrom) {
    EXPECT_EQ(regRootName(kHiveCurrentUser), "HKEY_CURRENT_USER");
    EXPECT_EQ(regRootName(kHiveLocalMachine), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(regRootName(0x80000000), "");
    EXPECT_EQ(regRootName(0), "");
}

// If the first path component is "software" in any case, WOW6432Node is inserted after it, unless
// the second component already is Wow6432Node in any spelling, which is then kept as it stands.
// The match is on whole components, so SoftwareX is left alone while Wow6432NodeX still gets the
// node inserted before it.
TEST(Wow64RealPath, SoftwareKeysOfThe32BitViewLiveUnderWow6432Node) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"SOFTWARE\\Vendor\\Tool", "SOFTWARE\\WOW6432Node\\Vendor\\Tool"},
        {"Software\\Vendor", "Software\\WOW6432Node\\Vendor"},
        {"software", "software\\WOW6432Node"},
        {"SOFTWARE\\Wow6432Node\\Vendor", "SOFTWARE\\Wow6432Node\\Vendor"},  // already there
        {"SOFTWARE\\WOW6432Node", "SOFTWARE\\WOW6432Node"},
        {"SYSTEM\\CurrentControlSet", "SYSTEM\\CurrentControlSet"},          // not redirected
        {"SoftwareX\\Vendor", "SoftwareX\\Vendor"},
        {"SOFTWARE\\Wow6432NodeX", "SOFTWARE\\WOW6432Node\\Wow6432NodeX"},
    };
    for (const auto& c : cases) EXPECT_EQ(wow64RealPath(c.in), c.want) << c.in;
}

// The \REGISTRY\MACHINE prefix is matched in any case, and the rest of the name keeps its own
// case. The root alone gives an empty path, not nullopt, while other hives or a longer component
// such as MACHINEX give nullopt.
TEST(MachinePathFromKernelName, OnlyKeysOfTheMachineHive) {
    EXPECT_EQ(machinePathFromKernelName("\\REGISTRY\\MACHINE\\SOFTWARE\\Vendor"), "SOFTWARE\\Vendor");
    EXPECT_EQ(machinePathFromKernelName("\\REGISTRY\\Machine\\Software\\Wow6432Node\\V"), "Software\\Wow6432Node\\V");
    EXPECT_EQ(machinePathFromKernelName("\\REGISTRY\\MACHINE"), "");
    EXPECT_EQ(machinePathFromKernelName("\\REGISTRY\\USER\\S-1-5-21\\Software"), std::nullopt);
    EXPECT_EQ(machinePathFromKernelName("\\REGISTRY\\MACHINEX\\A"), std::nullopt);
    EXPECT_EQ(machinePathFromKernelName(""), std::nullopt);
}

// The time parts are zero-padded, with dots in place of colons, and attempts after the first add "
// (n)". Characters that file names forbid, and control characters such as tab and DEL, become '_'.
// Blanks at both ends and trailing dots are trimmed, and a name left empty falls back to a fixed
// name. Inner dots stay, but backslashes are replaced, so "..\\..\\x" cannot name a folder.
TEST(BackupFileName, DateTimeAndASafeProgramName) {
    const struct {
        const char* program;
        int attempt;
        const char* want;
    } cases[] = {
        {"Foo Bar", 1, "2024-05-01 09.04.07 Foo Bar.reg"},
        {"Foo Bar", 2, "2024-05-01 09.04.07 Foo Bar (2).reg"},
        {"a<b>c:d\"e/f\\g|h?i*j", 1, "2024-05-01 09.04.07 a_b_c_d_e_f_g_h_i_j.reg"},
        {"tab\there\x7F", 1, "2024-05-01 09.04.07 tab_here_.reg"},
        {"  腾讯QQ  ", 1, "2024-05-01 09.04.07 腾讯QQ.reg"},
        {"Tool 1.0...", 1, "2024-05-01 09.04.07 Tool 1.0.reg"},
        {"", 1, "2024-05-01 09.04.07 Quillmore.reg"},
        {" . ", 3, "2024-05-01 09.04.07 Quillmore (3).reg"},
        {"..\\..\\x", 1, "2024-05-01 09.04.07 .._.._x.reg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backupFileName(2024, 5, 1, 9, 4, 7, c.program, c.attempt), c.want) << c.program;
    // Long names are cut to 60 code points, counted as characters, not bytes.
    std::string chinese;
    // 30 ASCII letters plus 40 Chinese characters make 70 code points, which are cut to 60: the 30
    // letters and 30 characters. A cut by bytes would keep fewer, since each of these characters
    // takes 3 bytes in UTF-8.
    for (int i = 0; i < 40; ++i) chinese += "程";
    const std::string longName = backupFileName(2024, 12, 31, 23, 59, 59, std::string(30, 'x') + chinese, 1);
    std::string want = "2024-12-31 23.59.59 " + std::string(30, 'x');
    for (int i = 0; i < 30; ++i) want += "程";
    EXPECT_EQ(longName, want + ".reg");
}
