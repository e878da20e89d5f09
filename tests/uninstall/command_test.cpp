/*
 * Tests splitCommand, which turns an uninstall command line into a program and its arguments, and
 * extractGUID, which returns the first braced part. The expected values follow a fixed order of
 * rules. Environment variables are expanded and the result trimmed first. Next, an msiexec command
 * holding a closed braced code becomes "/X{code}". A quoted program comes after that, then a cut
 * after the first ".exe" past the first character, and otherwise a cut at the first space. The
 * random-input test checks general properties of the parts rather than exact values.
 */
#include <gtest/gtest.h>

#include "base/env.h"
#include "base/text.h"
#include "support/random_text.h"
#include "support/scoped_env.h"
#include "uninstall/command.h"

namespace {
// One command and the Program and Arguments it must split into.
struct SplitCase {
    const char* command;
    const char* program;
    const char* arguments;
};

// The command is streamed into both failure messages, so a failing case names its input.
void expectSplits(const SplitCase& c) {
    const CommandParts p = splitCommand(c.command);
    EXPECT_EQ(p.Program, c.program) << c.command;
    EXPECT_EQ(p.Arguments, c.arguments) << c.command;
}
}  // namespace

// Any msiexec command with a closed braced part is rewritten to program "msiexec.exe" and
// arguments "/X" plus that part, dropping every other switch. For example, "MSIEXEC /x {abc} /qn"
// gives "/X{abc}". Without a "}" or without braces, the general rules apply and the original
// casing stays.
TEST(SplitCommand, WindowsInstallerBecomesRemovalByProductCode) {
    const SplitCase cases[] = {
        {"MsiExec.exe /I{1A2B3C4D-0000-1111-2222-333344445555}", "msiexec.exe",
         "/X{1A2B3C4D-0000-1111-2222-333344445555}"},
        {"MSIEXEC /x {abc} /qn", "msiexec.exe", "/X{abc}"},
        {"\"C:\\Windows\\System32\\msiexec.exe\" /package {AB-CD} REBOOT=1", "msiexec.exe", "/X{AB-CD}"},
        {"msiexec.exe /I{unclosed /qn", "msiexec.exe", "/I{unclosed /qn"},  // no "}": later rules
        {"msiexec /qn /x product.msi", "msiexec", "/qn /x product.msi"},      // no braces: first space
        {"MsiExec.exe /I C:\\x.msi", "MsiExec.exe", "/I C:\\x.msi"},          // no braces: ".exe"
        {"C:\\Vendor\\uninst.exe /id={42}", "C:\\Vendor\\uninst.exe", "/id={42}"},  // braces alone are not enough
    };
    for (const auto& c : cases) expectSplits(c);
}

// A quoted program is the text inside the first pair of quotes, and the trimmed rest is the
// arguments. Unquoted commands are cut right after the first ".exe", matched in any case, that
// does not start at position zero. Failing that, they are cut at the first space; a tab alone does
// not split.
TEST(SplitCommand, QuotedExeAndSpaceRules) {
    const SplitCase cases[] = {
        {"\"C:\\Program Files\\Vendor App\\uninst.exe\" /S", "C:\\Program Files\\Vendor App\\uninst.exe", "/S"},
        {"\"C:\\Program Files\\Vendor\\uninst.exe\"", "C:\\Program Files\\Vendor\\uninst.exe", ""},
        {"\"C:\\Program Files\\Vendor\\remove.bat\"   --all  ", "C:\\Program Files\\Vendor\\remove.bat", "--all"},
        {"\"\" /S", "", "/S"},  // an empty quoted program: nothing to run
        {"\"\"", "", ""},
        // Unclosed quote: the quote stays on the program.
        {"\"C:\\Program Files\\Vendor\\uninst.exe /S", "\"C:\\Program Files\\Vendor\\uninst.exe", "/S"},
        {"C:\\Program Files\\Vendor App\\Uninstall.EXE /uninstall /quiet",
         "C:\\Program Files\\Vendor App\\Uninstall.EXE", "/uninstall /quiet"},
        {"C:\\Program Files\\Vendor\\uninst.exe", "C:\\Program Files\\Vendor\\uninst.exe", ""},
        // Not ending in ".exe": split at the first space, leaving a broken path.
        {"C:\\Program Files\\Vendor\\remove.bat /S", "C:\\Program", "Files\\Vendor\\remove.bat /S"},
        // ".exe" inside a folder name: the first occurrence decides.
        {"C:\\Tools\\app.exe.d\\uninst.exe /S", "C:\\Tools\\app.exe", ".d\\uninst.exe /S"},
        {".EXEcute /S", ".EXEcute", "/S"},  // an occurrence at the first character does not count
        {"uninst /S", "uninst", "/S"},
        {" uninst.cmd ", "uninst.cmd", ""},
        {"C:\\Vendor\\uninst.cmd\t/S", "C:\\Vendor\\uninst.cmd\t/S", ""},  // only a space splits
        {"C:\\程序\\卸载.exe /静默", "C:\\程序\\卸载.exe", "/静默"},
        {"\xC8\xBA.exe /S", "\xC8\xBA.exe", "/S"},  // U+023A lower-cases to 3 bytes; the index stays right
        {"", "", ""},
        {"   \t ", "", ""},
    };
    for (const auto& c : cases) expectSplits(c);
}

// Expansion happens before every rule, so a quoted path or an msiexec product code may come from a
// variable. Trimming runs after expansion: a blank variable leaves "uninst.exe", or nothing at
// all. An unset variable stays as written.
TEST(SplitCommand, ExpandsEnvironmentBeforeSplitting) {
    ScopedEnv dir("QLM_TEST_APPS", "C:\\Test Apps");
    ScopedEnv code("QLM_TEST_CODE", "{11111111-2222-3333-4444-555555555555}");
    ScopedEnv blank("QLM_TEST_BLANK", "   ");
    const SplitCase cases[] = {
        {"%QLM_TEST_APPS%\\Vendor\\uninst.exe /S", "C:\\Test Apps\\Vendor\\uninst.exe", "/S"},
        {"\"%QLM_TEST_APPS%\\Vendor\\un inst.exe\" /S", "C:\\Test Apps\\Vendor\\un inst.exe", "/S"},
        {"msiexec /x %QLM_TEST_CODE%", "msiexec.exe", "/X{11111111-2222-3333-4444-555555555555}"},
        {"%QLM_TEST_BLANK%uninst.exe", "uninst.exe", ""},  // trimmed after expansion
        {"%QLM_TEST_BLANK%", "", ""},
        {"%QLM_TEST_UNSET_NAME%\\uninst.exe", "%QLM_TEST_UNSET_NAME%\\uninst.exe", ""},
    };
    for (const auto& c : cases) expectSplits(c);
}

// The result runs from the first "{" through the first "}" after it, both braces included, and is
// empty when no "}" follows. For example, "}{x}" gives "{x}" and "{a{b}" gives "{a{b}".
TEST(ExtractGUID, FirstBracedPart) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"/I{ABC}", "{ABC}"},
        {"x {a} {b}", "{a}"},
        {"{}", "{}"},
        {"}{x}", "{x}"},      // a "}" before the first "{" is skipped
        {"{a{b}", "{a{b}"},   // contents are not validated
        {"{open", ""},
        {"none", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(extractGUID(c.in), c.want) << c.in;
}

TEST(SplitCommandRandomInput, PartsComeFromTheCommand) {
    // The fixed seed makes the 3000 random inputs the same on every run.
    std::mt19937 rng(777);
    for (int iter = 0; iter < 3000; ++iter) {
        const std::string t = randomText(rng);
        // The command as splitCommand sees it after expansion and trimming; the checks below
        // measure the parts against it.
        const std::string cmd = trim(expandEnv(t));
        const CommandParts p = splitCommand(t);
        EXPECT_EQ(p.Arguments, trim(p.Arguments)) << t;
        if (cmd.empty()) {
            EXPECT_TRUE(p.Program.empty() && p.Arguments.empty()) << t;
            continue;
        }
        const std::string guid = extractGUID(cmd);
        // The msiexec rewrite produces new text that need not appear in cmd, so that case skips
        // the prefix and suffix checks.
        if (!guid.empty() && p.Program == "msiexec.exe" && p.Arguments == "/X" + guid) continue;
        // Otherwise Program is a nonempty prefix of cmd or sits inside its opening quotes,
        // Arguments is a suffix, and together they are never longer than cmd.
        const bool plain = !p.Program.empty() && cmd.starts_with(p.Program);
        const bool quoted = cmd.starts_with("\"" + p.Program + "\"");
        EXPECT_TRUE(plain || quoted) << t;
        EXPECT_LE(p.Program.size() + p.Arguments.size(), cmd.size()) << t;
        EXPECT_TRUE(cmd.ends_with(p.Arguments)) << t;
    }
}
