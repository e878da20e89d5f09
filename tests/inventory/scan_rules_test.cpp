/*
 * Table tests for the string rules the inventory scan applies to registry text. dedupKey
 * lower-cases name and version, letters beyond ASCII included, and joins them with "|" without
 * trimming, so a trailing space makes a different key. The update and msiexec checks ignore case.
 * installFolderOf cleans up a folder path, and it is the only function here that depends on
 * outside state: an environment variable set for the test's scope.
 */
#include <gtest/gtest.h>

#include "inventory/scan_rules.h"
#include "support/scoped_env.h"

TEST(DedupKey, EqualIgnoringCaseOnly) {
    EXPECT_EQ(dedupKey("Foo App", "1.0A"), dedupKey("FOO APP", "1.0a"));
    EXPECT_EQ(dedupKey("ÉDITEUR", "Ⅻ"), dedupKey("éditeur", "ⅻ"));  // beyond ASCII
    EXPECT_NE(dedupKey("Foo App", "1.0"), dedupKey("Foo App", "1.1"));
    EXPECT_NE(dedupKey("Foo App", ""), dedupKey("Foo App ", ""));
    EXPECT_EQ(dedupKey("Foo", "1.0"), "foo|1.0");
}

// An entry matches when update, hotfix or security appears in any case, even inside a word as in
// CriticalUpdates, while Upgrade and Roll up do not match.
TEST(IsUpdateReleaseType, Table) {
    struct Case {
        const char* in;
        bool want;
    } cases[] = {
        {"Security Update", true}, {"Update", true},        {"Hotfix", true},
        {"Update Rollup", true},   {"SECURITY", true},      {"CriticalUpdates", true},
        {"Service Pack", false},   {"", false},             {"Release", false},
        {"Upgrade", false},        {"Roll up", false},
        {"SECUR\xC4\xB0TY", true},  // dotted capital I lower-cases to i
    };
    for (const auto& c : cases) EXPECT_EQ(isUpdateReleaseType(c.in), c.want) << c.in;
}

TEST(IsMsiexecCommand, Table) {
    struct Case {
        const char* in;
        bool want;
    } cases[] = {
        {"MsiExec.exe /X{11111111-2222-3333-4444-555555555555}", true},
        {"\"C:\\Windows\\System32\\MSIEXEC.EXE\" /I{X}", true},
        {"C:\\Program Files\\App\\uninst.exe", false},
        {"msi exec.exe", false},
        {"", false},
        {"MS\xC4\xB0" "EXEC /X{A}", true},  // dotted capital I lower-cases to i
    };
    for (const auto& c : cases) EXPECT_EQ(isMsiexecCommand(c.in), c.want) << c.in;
}

// Outer white space is trimmed first. One pair of outer quotes is then removed, but only when both
// ends hold one; the inside is trimmed again and variables are expanded. A lone quote at either
// end stays.
TEST(InstallFolderOf, ExpandedTrimmedAndUnquoted) {
    ScopedEnv var("QLM_INSTALL_TEST", "D:\\Games");
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"D:\\Games\\App", "D:\\Games\\App"},
        {"  D:\\Games\\App\\\t", "D:\\Games\\App\\"},
        {"\"D:\\Games\\App\"", "D:\\Games\\App"},
        {"  \"D:\\Games\\App\\\"  ", "D:\\Games\\App\\"},
        {"\" D:\\Games\\App \"", "D:\\Games\\App"},
        {"\"%QLM_INSTALL_TEST%\\App\"", "D:\\Games\\App"},
        {"%QLM_INSTALL_TEST%", "D:\\Games"},
        {"\"\"", ""},
        {"\"", "\""},                                  // no pair: left as it is
        {"\"D:\\Games\\App", "\"D:\\Games\\App"},
        {"D:\\Games\\App\"", "D:\\Games\\App\""},
        {"\"\"D:\\Games\\App\"\"", "\"D:\\Games\\App\""},  // one pair only
        {"D:\\\"Odd\"\\App", "D:\\\"Odd\"\\App"},     // quotes inside stay
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(installFolderOf(c.in), c.want) << c.in;
}
