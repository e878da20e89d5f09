/*
 * Checks the path helpers against tables of inputs and expected results, then against random text.
 * A single Case type carries input and expected output for every function that maps one string to
 * another; the tables for joinPath, isAbsolutePath and keepsWin32Names use their own struct
 * shapes. The cleanPath table is also run through cleanPath a second time to prove the result is
 * stable. The random test states rules that must hold for any input: no forward slashes, no
 * doubled separators past a UNC start, absoluteness kept, and parents reaching a fixed point.
 */
#include <gtest/gtest.h>

#include "base/path.h"
#include "support/random_text.h"
#include "support/scoped_env.h"

namespace {
// One table row: the text passed in and the exact string expected back.
struct Case {
    const char* in;
    const char* want;
};
}  // namespace

// Two kinds of "..": at a root such as "C:\\" or a share it is dropped, so "C:\\..\\..\\Windows"
// gives "C:\\Windows". With nothing to climb above, as in drive-relative "C:a\\..\\..\\b", the
// first ".." cancels "a" and the second is kept, giving "C:..\\b".
TEST(CleanPath, NormalisesSeparatorsDotsAndRoots) {
    const Case cases[] = {
        {"", "."},
        {".", "."},
        {"C:\\Program Files\\", "C:\\Program Files"},
        {"C:/Program Files//Vendor/./bin/../", "C:\\Program Files\\Vendor"},
        {"C:\\a\\\\\\b", "C:\\a\\b"},
        {"C:\\", "C:\\"},
        {"C:", "C:"},
        {"C:\\..", "C:\\"},              // dropped at the root
        {"C:\\..\\..\\Windows", "C:\\Windows"},
        {"C:\\a\\b\\..\\..\\..\\c", "C:\\c"},
        {"C:a\\..\\..\\b", "C:..\\b"},   // drive-relative keeps what climbs out
        {"a\\..", "."},
        {"..\\a\\..\\..", "..\\.."},
        {"\\", "\\"},
        {"/", "\\"},
        {"\\..\\x", "\\x"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"//server//share/dir/", "\\\\server\\share\\dir"},
        {"\\\\server\\share\\..\\..\\x", "\\\\server\\share\\x"},  // never above the share
        {"\\\\server", "\\\\server"},
        {"x.exe", "x.exe"},
        {"a\\.\\b\\.", "a\\b"},
        {"...\\a", "...\\a"},            // three dots are a name
        {"C:\\程序\\..\\卸载", "C:\\卸载"},
        // A relative path never becomes one on a drive: its "." stays before a drive-like name.
        {"x\\..\\C:\\Windows", ".\\C:\\Windows"},
        {".\\C:.\\C:..\\.\\", ".\\C:.\\C:.."},
        {"a\\..\\C:", ".\\C:"},
        {"..\\C:x", "..\\C:x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
        // Cleaning must be idempotent, so each expected result is itself a cleaned path.
        EXPECT_EQ(cleanPath(cleanPath(c.in)), c.want) << "not stable: " << c.in;
    }
}

// Roots and "." are fixed points: the parent of "C:\\", "\\" or "\\\\server\\share" is the same
// text, and a bare name or empty text gives ".".
TEST(ParentPath, EndsAtARootOrDot) {
    const Case cases[] = {
        {"C:\\Program Files\\Vendor\\uninst.exe", "C:\\Program Files\\Vendor"},
        {"C:\\Program Files\\Vendor\\", "C:\\Program Files"},
        {"C:/a/b", "C:\\a"},
        {"C:\\uninst.exe", "C:\\"},
        {"C:\\", "C:\\"},
        {"C:x.exe", "C:"},
        {"uninst.exe", "."},
        {"", "."},
        {"a\\b", "a"},
        {"\\x", "\\"},
        {"\\", "\\"},
        {"\\\\server\\share\\dir\\f", "\\\\server\\share\\dir"},
        {"\\\\server\\share\\f", "\\\\server\\share"},
        {"\\\\server\\share", "\\\\server\\share"},
    };
    for (const auto& c : cases) EXPECT_EQ(parentPath(c.in), c.want) << c.in;
}

// The name after the last separator, ignoring one trailing separator, with no cleaning. A root
// yields "\\" and empty text yields ".".
TEST(LastElement, TakesTheNameAsWritten) {
    const Case cases[] = {
        {"C:\\Tools\\RunDll32.EXE", "RunDll32.EXE"},
        {"C:/Tools/x.exe", "x.exe"},
        {"C:\\Tools\\sub\\", "sub"},
        {"x.exe", "x.exe"},
        {"C:x.exe", "x.exe"},
        {"C:\\", "\\"},
        {"\\", "\\"},
        {"", "."},
        {"C:\\a\\..", ".."},  // not cleaned
    };
    for (const auto& c : cases) EXPECT_EQ(lastElement(c.in), c.want) << c.in;
}

// Exactly one separator goes between the parts, and the result is then cleaned, so a ".." in the
// name climbs out of the directory.
TEST(JoinPath, OneSeparatorThenClean) {
    const struct {
        const char* dir;
        const char* name;
        const char* want;
    } cases[] = {
        {"C:\\Vendor", "app.exe", "C:\\Vendor\\app.exe"},
        {"C:\\Vendor\\", "app.exe", "C:\\Vendor\\app.exe"},
        {"C:\\Vendor", "\\sub\\app.exe", "C:\\Vendor\\sub\\app.exe"},
        {"C:\\", "app.exe", "C:\\app.exe"},
        {"C:", "app.exe", "C:app.exe"},
        {"\\", "x", "\\x"},  // not "\\x" read as a UNC server
        {"\\\\server\\share", "x", "\\\\server\\share\\x"},
        {"", "x\\", "x"},
        {"C:\\Vendor", "", "C:\\Vendor"},
        {"C:\\Vendor\\bin", "..\\app.exe", "C:\\Vendor\\app.exe"},
        {".", "x", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinPath(c.dir, c.name), c.want) << c.dir << " + " << c.name;
}

// Only a letter drive followed by a separator, or a UNC start with text after it, counts;
// "C:x.exe", "\\x" and a lone "\\\\" do not.
TEST(IsAbsolutePath, DriveWithSeparatorOrUnc) {
    const struct {
        const char* in;
        bool want;
    } cases[] = {
        {"C:\\x", true},     {"c:/x", true},       {"C:\\", true},
        {"\\\\server\\share", true}, {"//server/share", true},
        {"C:", false},       {"C:x.exe", false},   {"\\x", false},
        {"x\\y", false},     {"", false},          {"\\\\", false},
        {"1:\\x", false},    {"%windir%\\x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAbsolutePath(c.in), c.want) << c.in;
}

// Both paths are cleaned and lower-cased, then compared as plain text, which is why
// "C:\\WindowsApps" matches.
TEST(HasWindirPrefix, PlainPrefixOfCleanedLowerCasedPath) {
    {
        ScopedEnv windir("windir", "C:\\WINDOWS");
        EXPECT_TRUE(hasWindirPrefix("c:\\windows\\system32\\shell32.dll"));
        EXPECT_TRUE(hasWindirPrefix("C:/Windows"));
        EXPECT_TRUE(hasWindirPrefix("C:\\Vendor\\..\\Windows\\x"));
        EXPECT_TRUE(hasWindirPrefix("C:\\WindowsApps\\x"));  // text prefix, not by element
        EXPECT_FALSE(hasWindirPrefix("C:\\Program Files\\Windows"));
        EXPECT_FALSE(hasWindirPrefix("D:\\Windows"));
    }
    {
        // With windir unset, no path matches.
        ScopedEnv windir("windir", std::nullopt);
        EXPECT_FALSE(hasWindirPrefix("C:\\Windows\\System32"));
    }
}

TEST(PathRandomInput, CleanIsStableAndParentsEndAtAFixedPoint) {
    // A fixed seed makes every failure repeatable.
    std::mt19937 rng(20240611);
    for (int iter = 0; iter < 3000; ++iter) {
        const std::string t = randomText(rng);
        const std::string c = cleanPath(t);
        ASSERT_FALSE(c.empty()) << t;
        EXPECT_EQ(c.find('/'), std::string::npos) << t;
        // The search starts at index 1 so that the doubled separator of a UNC start is allowed.
        EXPECT_EQ(c.find("\\\\", 1), std::string::npos) << t;  // only a UNC start is doubled
        EXPECT_EQ(cleanPath(c), c) << t;
        EXPECT_EQ(isAbsolutePath(c), isAbsolutePath(t)) << t;
        // The only "." left is the one that keeps a drive-like first name relative.
        const bool keptDot = c.size() >= 4 && c.starts_with(".\\") && c[3] == ':';
        if (c != "." && !keptDot) {
            // Wrapping the path in separators lets one search find a "." element at the start,
            // middle or end.
            EXPECT_EQ(("\\" + c + "\\").find("\\.\\"), std::string::npos) << t;
        }

        std::string p = t;
        // Taking more parent steps than t has characters should have brought p to a root or ".",
        // where parentPath returns its input.
        for (std::size_t n = 0; n < t.size() + 3; ++n) p = parentPath(p);
        EXPECT_EQ(parentPath(p), p) << t;

        const std::string last = lastElement(t);
        // The last element is either the root separator or a single non-empty name with no
        // separator of either kind.
        EXPECT_TRUE(last == "\\" || (!last.empty() && last.find_first_of("\\/") == std::string::npos)) << t;
    }
}

// Win32 path handling strips trailing dots and spaces from names, so a path is kept only if no
// element ends in one. "." and ".." are exempt because they are relative steps rather than names.
TEST(KeepsWin32Names, NamesEndingInADotOrASpaceAreRewritten) {
    const struct {
        const char* path;
        bool kept;
    } cases[] = {
        {"C:\\Apps\\Tool\\a.txt", true},
        {"C:\\Apps\\Tool\\.hidden", true},
        {"C:\\Apps\\Tool\\..\\x", true},  // relative elements are not names
        {"C:\\Apps\\Tool\\.\\x", true},
        {"C:\\", true},
        {"\\\\server\\share\\x", true},
        {"C:\\Apps\\Tool\\a.", false},
        {"C:\\Apps\\Tool\\b ", false},
        {"C:\\Apps\\Tool\\c. .", false},
        {"C:\\Apps\\Tool\\...", false},
        {"C:\\Apps\\Tool.\\a.txt", false},  // an element on the way counts too
        {"C:/Apps/Tool /a.txt", false},
        {"C:\\Apps\\Tool\\", true},
    };
    for (const auto& c : cases) EXPECT_EQ(keepsWin32Names(c.path), c.kept) << c.path;
    EXPECT_TRUE(keepsWin32Name("a.txt"));
    EXPECT_TRUE(keepsWin32Name(".."));
    EXPECT_FALSE(keepsWin32Name("d."));
    EXPECT_FALSE(keepsWin32Name(" "));
}
