// Reading registry backups back: every form of value regedit imports, the wrapped hex
// lists, the escapes in quoted names and strings, what a backup never holds (deletions),
// and broken files. The round trip of the writer through this reader is fuzzed as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "residue/reg_file.h"
#include "residue/reg_file_read.h"
#include "support/utf16_bytes.h"

namespace {

// One line per key and per value, so that a difference shows where it is.
std::string describe(const std::vector<RegFileKey>& keys) {
    // Builds one line per key and one per value, giving the type as a decimal number and each data
    // byte as a decimal number after a space. A wrong, missing or extra byte therefore shows up as
    // a different line when two descriptions are compared.
    std::string out;
    // Appended piece by piece: gcc 12 at -O3 warns falsely about "literal" + string.
    for (const RegFileKey& k : keys) {
        out.append("[").append(k.path).append("]\n");
        for (const RegFileValue& v : k.values) {
            out.append("  <").append(v.name).append("> type ").append(std::to_string(v.type)).append(":");
            for (std::uint8_t b : v.data) out.append(" ").append(std::to_string(b));
            out.append("\n");
        }
    }
    return out;
}

const std::string kHead = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\V]\r\n";

}  // namespace

// Each case is one value line read under kHead. It covers escaped quotes and backslashes in names
// and strings, @ for the default name as against a quoted "@" that is a real name, and dword
// digits stored little-endian (12345678 becomes 78 56 34 12, and a short 2A is padded to 42 0 0
// 0). It also covers hex(b) as type 11, one-digit bytes such as 9, blanks around commas, a
// trailing comma, and wrapped lists ended by CRLF, LF or a backslash followed by blanks.
TEST(ReadRegFileText, EveryFormOfValue) {
    const struct {
        const char* line;
        RegFileValue want;
    } cases[] = {
        {R"("Name"="abc")", {"Name", 1, utf16Bytes(u"abc")}},
        {R"(@="default")", {"", 1, utf16Bytes(u"default")}},
        {R"(@="")", {"", 1, utf16Bytes(u"")}},
        {R"("a\"b\\c"="C:\\x \"y\"")", {R"(a"b\c)", 1, utf16Bytes(uR"(C:\x "y")")}},
        {R"("\\"="\\\\")", {"\\", 1, utf16Bytes(uR"(\\)")}},
        {"\"名称\"=\"卸载 😀\"", {"名称", 1, utf16Bytes(u"卸载 😀")}},
        {R"("=[x]"="a=b;c")", {"=[x]", 1, utf16Bytes(u"a=b;c")}},
        {R"("@"=hex:01)", {"@", 3, {1}}},
        {R"("Dword"=dword:12345678)", {"Dword", 4, {0x78, 0x56, 0x34, 0x12}}},
        {R"("Short"=dword:2A)", {"Short", 4, {42, 0, 0, 0}}},
        {R"("Bin"=hex:01,ff,A0)", {"Bin", 3, {0x01, 0xFF, 0xA0}}},
        {R"("NoBytes"=hex:)", {"NoBytes", 3, {}}},
        {R"("Expand"=hex(2):25,00,00,00)", {"Expand", 2, {0x25, 0, 0, 0}}},
        {R"("Qword"=hex(b):01,00,00,00,00,00,00,80)", {"Qword", 11, {1, 0, 0, 0, 0, 0, 0, 0x80}}},
        {R"("None"=hex(0):)", {"None", 0, {}}},
        {R"("Custom"=hex(ffffffff):9,0a)", {"Custom", 0xFFFFFFFF, {9, 10}}},
        {"\"Blanks\" = hex:01 , 02 ,", {"Blanks", 3, {1, 2}}},
        // Wrapped the way regedit wraps: a backslash after a comma, the rest indented.
        {"\"Wrapped\"=hex(7):61,00,\\\r\n  62,00,\\\r\n  00,00", {"Wrapped", 7, {0x61, 0, 0x62, 0, 0, 0}}},
        {"\"LfWrapped\"=hex:01,\\\n\t02", {"LfWrapped", 3, {1, 2}}},
        {"\"BlankAfterBackslash\"=hex:01,\\  \r\n  02", {"BlankAfterBackslash", 3, {1, 2}}},
    };
    for (const auto& c : cases) {
        // The appended CRLF ends the value line, so each case checks only its value and not how
        // the file ends.
        const RegFileRead r = readRegFileText(kHead + c.line + "\r\n");
        ASSERT_TRUE(r.ok()) << c.line << ": " << r.error;
        // The expected result is the single key that kHead opens, holding only this case's value.
        const std::vector<RegFileKey> want = {{"HKEY_CURRENT_USER\\Software\\V", {c.want}}};
        EXPECT_EQ(describe(r.keys), describe(want)) << c.line;
    }
}

// Comment lines and blank lines are skipped, and keys keep their file order. The closing bracket
// is the last ']' on the line, and blanks after it are dropped, so "[...\\]b ] ]  " gives a path
// ending in "]b ] ". LF alone and a lone CR at the end of the text also end lines.
TEST(ReadRegFileText, KeysInOrderWithTheirValues) {
    const RegFileRead r = readRegFileText(
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n"
        "@=\"x\"\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\A\\Empty]\r\n"
        "[HKEY_CURRENT_USER\\Software\\A\\]b ] ]  \r\n"
        "\"v\"=dword:00000001\n"
        "\"w\"=hex:\r");
    ASSERT_TRUE(r.ok()) << r.error;
    const std::vector<RegFileKey> want = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\A", {{"", 1, utf16Bytes(u"x")}}},
        {"HKEY_CURRENT_USER\\Software\\A\\Empty", {}},
        {"HKEY_CURRENT_USER\\Software\\A\\]b ] ", {{"v", 4, {1, 0, 0, 0}}, {"w", 3, {}}}},
    };
    EXPECT_EQ(describe(r.keys), describe(want));
    // A header with no line break after it is a complete file that has no keys.
    EXPECT_TRUE(readRegFileText("Windows Registry Editor Version 5.00").ok());
}

// Each error starts with "line N: ". Only that prefix and the start of the message are fixed here.
// The header must match exactly, so a trailing space is rejected. Deletions of keys ([-...]) and
// of values (=-) are reported as errors.
TEST(ReadRegFileText, BrokenFilesAndDeletionsAreErrors) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "line 1: the header"},
        {"REGEDIT4\r\n", "line 1: the header"},
        {"Windows Registry Editor Version 5.00 \r\n", "line 1: the header"},
        {"Windows Registry Editor Version 5.00\r\n\"v\"=hex:\r\n", "line 2: a value before the first key"},
        {kHead + "[-HKEY_CURRENT_USER\\Software\\V]\r\n", "line 4: key deletions"},
        {kHead + "[HKEY_CURRENT_USER\\Software\\V\r\n", "line 4: a key path needs its closing bracket"},
        {kHead + "[]\r\n", "line 4: a key path needs"},
        {kHead + "\"v\"=-\r\n", "line 4: value deletions"},
        {kHead + "\"v\"=\"open\r\n", "line 4: a quoted string does not end"},
        {kHead + "\"v\"=\"a\\nb\"\r\n", "line 4: unknown escape"},
        {kHead + "\"v=\"x\"\r\n", "line 4: '=' was expected"},
        {kHead + "\"v\"=\"x\" y\r\n", "line 4: text after a quoted string"},
        {kHead + "\"v\"=dword:123456789\r\n", "line 4: a dword needs"},
        {kHead + "\"v\"=dword:\r\n", "line 4: a dword needs"},
        {kHead + "\"v\"=hex:1g\r\n", "line 4: a hex byte"},
        {kHead + "\"v\"=hex:100\r\n", "line 4: a hex byte"},
        {kHead + "\"v\"=hex:01,,02\r\n", "line 4: a hex byte"},
        {kHead + "\"v\"=hex(1\r\n", "line 4: hex(n) needs"},
        {kHead + "\"v\"=hex()\r\n", "line 4: hex(n) needs"},
        {kHead + "\"v\"=hex(1)01\r\n", "line 4: ':' was expected"},
        {kHead + "\"v\"=hex:01,\\\r\n", "line 4: a hex list goes on past the end"},
        {kHead + "\"v\"=str:x\r\n", "line 4: unknown kind of value"},
        {kHead + "junk\r\n", "line 4: a line that is neither"},
    };
    for (const auto& c : cases) {
        const RegFileRead r = readRegFileText(c.text);
        // If a case wrongly succeeds, the error is empty and its substring is empty, so the
        // comparison fails.
        EXPECT_EQ(r.error.substr(0, std::string_view(c.error).size()), c.error) << c.text << " gave " << r.error;
    }
}

// The text is UTF-16LE after the FF FE mark, and the emoji's surrogate pair comes back as one
// character in the UTF-8 path. The false argument leaves out the terminating NUL.
TEST(ReadRegFileBytes, TheByteOrderMarkAndUtf16Text) {
    std::vector<std::uint8_t> good = {0xFF, 0xFE};
    const std::vector<std::uint8_t> text = utf16Bytes(u"Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\卸😀]", false);
    good.insert(good.end(), text.begin(), text.end());
    const RegFileRead r = readRegFileBytes(good);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.keys.size(), 1u);
    EXPECT_EQ(r.keys[0].path, "HKEY_CURRENT_USER\\卸😀");

    // Errors from the byte level have no line prefix. The cases cover a big-endian mark, an odd
    // byte count, a NUL unit, and a high surrogate or a low surrogate standing alone.
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        {{}, "the UTF-16LE byte-order mark is missing"},
        {{0xFE, 0xFF, 'W', 0}, "the UTF-16LE byte-order mark is missing"},
        {{'W', 0}, "the UTF-16LE byte-order mark is missing"},
        {{0xFF, 0xFE, 'W'}, "the file ends in half a UTF-16 unit"},
        {{0xFF, 0xFE, 'W', 0, 0, 0}, "a NUL character in the text"},
        {{0xFF, 0xFE, 0x00, 0xD8, 'W', 0}, "an unpaired surrogate in the text"},
        {{0xFF, 0xFE, 'W', 0, 0x00, 0xDC}, "an unpaired surrogate in the text"},
    };
    // Here the whole error text is compared, not only its start.
    for (const auto& c : cases) EXPECT_EQ(readRegFileBytes(c.bytes).error, c.error);
}

// These values make the writer use its harder forms: an odd-length or LF-holding string becomes
// hex(1), a 1000-byte blob wraps over many lines, and a long name fills most of the first line.
// The reader must still return every byte and every name unchanged.
TEST(ReadRegFileBytes, GivesBackWhatTheWriterWrote) {
    std::vector<std::uint8_t> blob(1000);
    // The cast keeps the low 8 bits, so the blob covers many byte values (i = 40 gives 280, stored
    // as 24).
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<RegFileKey> keys = {
        {"HKEY_CURRENT_USER\\Software\\Vendor\\Tool",
         {{"", 1, utf16Bytes(u"x")},
          {R"(quote " and \ backslash)", 1, utf16Bytes(uR"("C:\Program Files\" \\)")},
          {"Size", 4, {42, 0, 0, 0}},
          {"Odd", 1, {0x61, 0x00, 0x62}},
          {"Lf", 1, utf16Bytes(u"a\nb")},
          {"Blob", 3, blob},
          {"A name long enough that the first line of its hex list is mostly name already", 7, blob}}},
        {"HKEY_CURRENT_USER\\Software\\Vendor\\Tool\\Empty", {}},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\卸载 ]", {{"B", 3, {}}, {"N", 0, {}}}},
    };
    // This is the full round trip: keys to text, text to UTF-16 bytes with the mark, then back
    // through the byte reader.
    const RegFileRead r = readRegFileBytes(regFileBytes(regFileText(keys)));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(describe(r.keys), describe(keys));
}
