/*
 * Table-driven checks of the pure rules behind program icons, run without touching any file. These
 * rules parse a registry icon reference into path, index and .ico flag, pick one program from a
 * folder listing, scale the icon side for a DPI, judge whether .ico bytes are sound, and read the
 * header offset from a DOS header. Each table case feeds one input and compares the whole result,
 * so a case fails on any differing field. The .ico cases start from bytes built by the icobytes
 * helpers and change one field at a time, so each case isolates a single rule.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "inventory/icon_rules.h"
#include "support/ico_bytes.h"

namespace {

// One expected parse. A null path means no reference may come back, so the other fields are then
// ignored.
struct RefCase {
    const char* in;
    const char* path;  // nullptr: no icon reference at all
    // Defaults to 0 because a reference without a comma must yield index 0, not just any index.
    std::optional<int> index = 0;  // nullopt where the index does not matter (.ico files)
    bool ico = false;
};

// SCOPED_TRACE tags every failure with the raw input, because one test runs many cases through
// this helper.
void expectParsed(const RefCase& c) {
    SCOPED_TRACE(std::string("input [") + c.in + "]");
    const auto ref = parseDisplayIcon(c.in);
    if (!c.path) {
        // The streamed path is evaluated only when the expectation fails, that is, when a value is
        // present.
        EXPECT_FALSE(ref.has_value()) << "path [" << ref->path << "]";
        return;
    }
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(ref->path, c.path);
    // For .ico files the index is left unchecked, since the loader ignores it there.
    if (c.index) {
        EXPECT_EQ(ref->index, *c.index);
    }
    EXPECT_EQ(ref->isIcoFile, c.ico);
}

}  // namespace

TEST(ParseDisplayIcon, PathAndIndex) {
    // For example, "\"C:\\Program Files\\App\\app.exe\" , -101 " is trimmed, split at its last
    // comma into a path and " -101 ", and both parts are trimmed; the quotes are then stripped,
    // giving index -101.
    const RefCase cases[] = {
        {"C:\\App\\app.exe,0", "C:\\App\\app.exe", 0},
        {"C:\\App\\app.exe,-101", "C:\\App\\app.exe", -101},
        {"C:\\App\\app.exe,3", "C:\\App\\app.exe", 3},
        {"C:\\App\\app.exe", "C:\\App\\app.exe", 0},
        {"\"C:\\Program Files\\App\\app.exe\"", "C:\\Program Files\\App\\app.exe", 0},
        {"\"C:\\Program Files\\App\\app.exe\",2", "C:\\Program Files\\App\\app.exe", 2},
        {"\"C:\\Program Files\\App\\app.exe\" , -101 ", "C:\\Program Files\\App\\app.exe", -101},
        // Every quote at either end goes, after the path is trimmed.
        {"\"\"C:\\App\\app.exe\"\"", "C:\\App\\app.exe", 0},
        {"  C:\\App\\app.exe , 7\t", "C:\\App\\app.exe", 7},
        // Unicode white space (U+3000) is trimmed like ASCII.
        {"\xE3\x80\x80" "C:\\应用\\app.exe,1\xE3\x80\x80", "C:\\应用\\app.exe", 1},
        {"C:\\App\\app.exe,2147483647", "C:\\App\\app.exe", 2147483647},
        {"C:\\App\\app.exe,-2147483648", "C:\\App\\app.exe", -2147483647 - 1},
    };
    for (const auto& c : cases) expectParsed(c);
}

// Only a whole signed decimal after the last comma is taken as an index. Anything else leaves the
// comma and text in the path, which then still names a file that may exist.
TEST(ParseDisplayIcon, TextAfterTheLastCommaThatIsNoNumberBelongsToThePath) {
    const RefCase cases[] = {
        {"C:\\Vendor, Inc\\app.exe", "C:\\Vendor, Inc\\app.exe", 0},
        {"\"C:\\Vendor, Inc\\app.exe\"", "C:\\Vendor, Inc\\app.exe", 0},
        {"\"C:\\Vendor, Inc\\app.exe\",4", "C:\\Vendor, Inc\\app.exe", 4},
        {"C:\\App\\app.exe,1a", "C:\\App\\app.exe,1a", 0},
        {"C:\\App\\app.exe,", "C:\\App\\app.exe,", 0},
        {"C:\\App\\app.exe,-", "C:\\App\\app.exe,-", 0},
        {"C:\\App\\app.exe,1 2", "C:\\App\\app.exe,1 2", 0},
        {"C:\\App\\app.exe,0x10", "C:\\App\\app.exe,0x10", 0},
        // A number that does not fit a signed 32-bit index is no index: the icon calls take
        // 32 bits, and wrapping it round would pick some unrelated icon.
        {"C:\\App\\app.exe,2147483648", "C:\\App\\app.exe,2147483648", 0},
        {"C:\\App\\app.exe,-2147483649", "C:\\App\\app.exe,-2147483649", 0},
        {"C:\\App\\app.exe,99999999999999999999", "C:\\App\\app.exe,99999999999999999999", 0},
        // A comma at the first character (after trimming) is never the index separator.
        {",5", ",5", 0},
        {"  ,0", ",0", 0},
    };
    for (const auto& c : cases) expectParsed(c);
}

// The extension test looks only at the part after the last separator, and either slash counts as a
// separator.
TEST(ParseDisplayIcon, IcoFilesInAnyCase) {
    const RefCase cases[] = {
        {"C:\\Icons\\app.ico", "C:\\Icons\\app.ico", std::nullopt, true},
        {"C:\\Icons\\app.ICO", "C:\\Icons\\app.ICO", std::nullopt, true},
        {"C:\\Icons\\app.Ico,5", "C:\\Icons\\app.Ico", std::nullopt, true},
        {"\"C:\\My Icons\\app.iCo\",-3", "C:\\My Icons\\app.iCo", std::nullopt, true},
        {"C:/Icons/app.ico", "C:/Icons/app.ico", std::nullopt, true},
        {"C:\\Icons\\.ico", "C:\\Icons\\.ico", std::nullopt, true},
        // Only the last element's extension counts.
        {"C:\\My.ico\\app.exe", "C:\\My.ico\\app.exe", 0, false},
        // Only ASCII letters fold: this names another file than "app.ico" on Windows.
        {"C:\\Icons\\app.İco", "C:\\Icons\\app.İco", 0, false},
        {"C:\\My.ico\\app", "C:\\My.ico\\app", 0, false},
        {"C:/My.ico/app", "C:/My.ico/app", 0, false},
        {"C:\\Icons\\app.ico.exe,1", "C:\\Icons\\app.ico.exe", 1, false},
        {"C:\\Icons\\app.icon", "C:\\Icons\\app.icon", 0, false},
        {"C:\\Icons\\appico", "C:\\Icons\\appico", 0, false},
    };
    for (const auto& c : cases) expectParsed(c);
}

// Inputs that are empty once trimmed and unquoted give no reference, even when an index follows
// them.
TEST(ParseDisplayIcon, NothingToLoad) {
    const RefCase cases[] = {
        {"", nullptr},       {"   \t ", nullptr}, {"\"\"", nullptr},  {"\"", nullptr},
        {" \"\" ", nullptr}, {"\"\",3", nullptr}, {"\"\" ,-101", nullptr},
    };
    for (const auto& c : cases) expectParsed(c);
}

namespace {
constexpr std::uint64_t MiB = 1024 * 1024;

// dir passes true as the third value and unreadable passes false as the fourth; the choice below
// skips both kinds.
FolderFile file(const char* name, std::uint64_t size) { return {name, size, false, true}; }
FolderFile dir(const char* name) { return {name, 4096, true, true}; }
FolderFile unreadable(const char* name) { return {name, 0, false, false}; }
}  // namespace

TEST(ChooseFolderExe, Table) {
    struct Case {
        const char* what;
        std::vector<FolderFile> files;
        const char* want;  // nullptr: nothing
    } cases[] = {
        {"uninstaller counts a quarter", {file("unins000.exe", 10 * MiB), file("app.exe", 3 * MiB)}, "app.exe"},
        {"a quarter still beats a smaller program", {file("app.exe", 999), file("Uninstall.exe", 4000)}, "Uninstall.exe"},
        {"a quarter loses to a larger program", {file("app.exe", 1001), file("Uninstall.exe", 4000)}, "app.exe"},
        {"'uninstall' anywhere in the name", {file("MyUninstallTool.exe", 400), file("tool.exe", 101)}, "tool.exe"},
        {"'unins' at the start", {file("uninst.exe", 400), file("b.exe", 101)}, "b.exe"},
        {"case does not hide an uninstaller", {file("UNINS000.EXE", 400), file("b.exe", 101)}, "b.exe"},
        {"'unins' not at the start is a program", {file("reunins.exe", 400), file("b.exe", 101)}, "reunins.exe"},
        {"reinstall is no uninstaller", {file("reinstall.exe", 400), file("b.exe", 101)}, "reinstall.exe"},
        {"an uninstaller alone is chosen", {file("unins000.exe", 100)}, "unins000.exe"},
        {"tie: first in name order", {file("b.exe", 100), file("a.exe", 100)}, "a.exe"},
        {"tie after the quarter", {file("b.exe", 100), file("unins000.exe", 400)}, "b.exe"},
        {"byte-wise: upper case first", {file("a.exe", 100), file("B.exe", 100)}, "B.exe"},
        {"byte-wise: UTF-8 after ASCII", {file("\xC3\xA9.exe", 100), file("z.exe", 100)}, "z.exe"},
        {"directories are skipped", {dir("huge.exe"), file("a.exe", 10)}, "a.exe"},
        {"only .exe files count",
         {file("data.bin", 900 * MiB), file("readme.exe.txt", 900 * MiB), file("exe", 900 * MiB), file("a.EXE", 1)},
         "a.EXE"},
        {"size 0 can be chosen", {file("a.exe", 0)}, "a.exe"},
        {"two of size 0", {file("b.exe", 0), file("a.exe", 0)}, "a.exe"},
        {"unreadable size skipped", {unreadable("huge.exe"), file("z.exe", 1)}, "z.exe"},
        {"only unreadable", {unreadable("huge.exe")}, nullptr},
        {"only a directory", {dir("app.exe")}, nullptr},
        {"no exe", {file("app.dll", 5 * MiB), file("app.ico", 1)}, nullptr},
        {"empty folder", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = chooseFolderExe(c.files);
        if (!c.want) {
            // The streamed name is evaluated only on failure, which is exactly when got holds a
            // value.
            EXPECT_FALSE(got.has_value()) << *got;
            continue;
        }
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.want);
        // The answer never depends on the order the folder was listed in.
        std::vector<FolderFile> reversed(c.files.rbegin(), c.files.rend());
        EXPECT_EQ(chooseFolderExe(reversed), got);
    }
}

// Up to 120 DPI the base side is 16, and above it the base is 20; the result is the base times dpi
// / 96, truncated. For example, 144 gives 20 * 144 / 96 = 30, and 0 or a negative DPI falls back
// to 16.
TEST(IconSide, Table) {
    struct Case {
        int dpi;
        int side;
    } cases[] = {
        {96, 16}, {120, 20}, {144, 30}, {192, 40}, {0, 16}, {-5, 16},
        {119, 19},  // 16 * 119 / 96, truncated
        {121, 25},  // above 120 the base is 20: 20 * 121 / 96
        {240, 50},
    };
    for (const auto& c : cases) EXPECT_EQ(iconSide(c.dpi), c.side) << c.dpi;
}

// The bytes after kBmp form the image, since the entry size is always set to the size minus kBmp.
// The PNG case replaces the bitmap with the eight-byte PNG signature padded to 40 bytes. The
// bit-fields case appends three 4-byte masks and enlarges the entry to cover them.
TEST(IcoFileSound, ImagesMustLieInsideTheFileAndFitTheirEntries) {
    using namespace icobytes;
    std::vector<std::uint8_t> png = icon();
    png.resize(kBmp);
    for (int c : {0x89, int{'P'}, int{'N'}, int{'G'}, 0x0D, 0x0A, 0x1A, 0x0A}) png.push_back(static_cast<std::uint8_t>(c));
    png.resize(kBmp + 40, 0);
    set32(png, kEntryBytes, 40);
    std::vector<std::uint8_t> cut = icon();
    cut.pop_back();
    std::vector<std::uint8_t> bitfields = iconWith(kBmpCompression, 3);
    for (int i = 0; i < 12; ++i) bitfields.push_back(0);
    set32(bitfields, kEntryBytes, static_cast<std::uint32_t>(bitfields.size() - kBmp));
    std::vector<std::uint8_t> twoEntries = icon();
    // Raising the count makes the directory claim a second entry whose bytes overlap the bitmap
    // header, and that claim must be rejected.
    twoEntries[kCount] = 2;  // the second entry would be the bitmap header's bytes
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool sound;
    } cases[] = {
        {"16 px, 32 bits", icon(), true},
        {"32 px, 8 bits with a colour table", icon(32, 8), true},
        {"48 px, 1 bit", icon(48, 1), true},
        {"256 px, 24 bits", icon(256, 24), true},
        {"a PNG image", png, true},
        {"bit fields with their masks", bitfields, true},
        {"one byte short", cut, false},
        {"nothing", {}, false},
        {"header only", [] { auto b = icon(); b.resize(6); return b; }(), false},
        {"no images", [] { auto b = icon(); b[kCount] = 0; return b; }(), false},
        {"65535 images", [] { auto b = icon(); b[kCount] = b[kCount + 1] = 0xFF; return b; }(), false},
        {"a second entry made of other bytes", twoEntries, false},
        {"image beyond the end", iconWith(kEntryOffset, 0x7FFFFFF0), false},
        {"image size beyond the end", iconWith(kEntryBytes, 0xFFFFFFF0), false},
        {"offset and size wrap in 32 bits", [] { auto b = iconWith(kEntryOffset, 0xFFFFFFF0); set32(b, kEntryBytes, 0x20); return b; }(), false},
        {"huge width", iconWith(kBmpWidth, 0x7FFFFFFF), false},
        {"negative width", iconWith(kBmpWidth, 0xFFFFFFF0), false},
        {"huge height", iconWith(kBmpHeight, 0x7FFFFFFF), false},
        {"height 0", iconWith(kBmpHeight, 0), false},
        {"width larger than the data", iconWith(kBmpWidth, 17), false},
        {"core header", iconWith(kBmpSize, 12), false},
        {"header longer than the image", iconWith(kBmpSize, 5000), false},
        {"3 bits per pixel", [] { auto b = icon(); b[kBmpBits] = 3; return b; }(), false},
        {"colour table of 2^32-1", iconWith(kBmpColors, 0xFFFFFFFF), false},
        {"colour table beyond the image", iconWith(kBmpColors, 256), false},
        {"compressed", iconWith(kBmpCompression, 1), false},
        {"bit fields without their masks", iconWith(kBmpCompression, 3), false},
        {"not an icon file", {'M', 'Z', 0, 0, 0, 0, 0, 0}, false},
    };
    // The "offset and size wrap" case is 0xFFFFFFF0 + 0x20 = 0x100000010, which is 0x10 in 32
    // bits. It must fail, so the bounds check cannot be done in 32-bit arithmetic.
    for (const auto& c : cases) EXPECT_EQ(icoFileSound(c.bytes), c.sound) << c.what;
}

// The offset is the little-endian 32-bit value at 0x3C, so the bytes 80 00 00 01 read as
// 0x01000080.
TEST(NewHeaderOffset, OnlyForADosHeader) {
    std::vector<std::uint8_t> mz(64, 0);
    mz[0] = 'M';
    mz[1] = 'Z';
    mz[0x3C] = 0x80;
    mz[0x3F] = 0x01;
    EXPECT_EQ(newHeaderOffset(mz), 0x01000080u);
    // 63 bytes end before the fourth offset byte at 0x3F, so the short header yields nothing.
    EXPECT_EQ(newHeaderOffset(std::vector<std::uint8_t>(mz.begin(), mz.begin() + 63)), std::nullopt);
    mz[0] = 'Z';
    EXPECT_EQ(newHeaderOffset(mz), std::nullopt);
    // Bytes that lack the leading "MZ", here an icon file, also give no offset.
    EXPECT_EQ(newHeaderOffset(icobytes::icon()), std::nullopt);
}
