#include <gtest/gtest.h>

#include "base/path.h"
#include "base/text.h"
#include "residue/names.h"
#include "support/random_text.h"
#include "support/scoped_env.h"

TEST(NormName, KeepsLatinDigitsAndCjkAsLowerCaseWords) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"Foo-Bar 2.0 (x64)", "foo bar 2 0 x64"},
        {"Café", "caf"},
        {"MY-APP", "my app"},
        {"  my   app  ", "my app"},
        {"--()..", ""},
        {"", ""},
        {"腾讯QQ 9.7", "腾讯qq 9 7"},
        {"Ünïcödé", "n c d"},                    // accented Latin letters separate words
        {"Программа App", "app"},                // Cyrillic is below U+4E00
        {"かなApp", "app"},                       // kana too
        {"ＡＢＣ　軟件", "ａｂｃ 軟件"},            // full-width letters are above U+4E00, U+3000 is not
        {"a\tb\nc", "a b c"},
        {"\xFF" "App", "\xEF\xBF\xBD" "app"},     // an invalid byte reads as U+FFFD, which is kept
        {"App\xE4\xB8", "app\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut-short sequence: one U+FFFD per byte
    };
    for (const auto& c : cases) EXPECT_EQ(normName(c.in), c.want) << c.in;
}

TEST(NamesMatch, SubstringFromFourBytesOrSharedLongWord) {
    const struct {
        const char* candidate;
        const char* name;
        bool want;
    } cases[] = {
        {"Photo Studio", "Studio", true},           // b inside a
        {"Studio", "Photo Studio 2", true},         // a inside b
        {"abc", "abc", false},                      // a under 4 bytes, no 5-byte word
        {"abcd", "abcd", true},
        {"abcd", "xabcdx", true},                   // plain substring, not bounded by words
        {"Acme Viewer", "Viewer Pro", true},        // shared word "viewer"
        {"Acme View", "View Pro", false},           // "view" is under 5 bytes
        {"Tools", "", false},
        {"", "Tools", false},
        {"---", "---", false},
        {"MY-APP", "my app", true},
        {"Vendor Suite", "dor", true},              // a short b matches any long candidate holding it
        {"dor", "Vendor Suite", false},             // but not the other way round
        {"Mega Updater", "Other Updater", true},
        {"Updater", "Updaters Tool", true},         // a inside b, within a word
        {"Updaters", "Updater Tool", false},        // words must be equal, not contained
        {"腾讯 浏览器", "浏览器 极速版", true},        // 3-char word, 9 bytes
        {"有道 词典", "词典 工具", true},             // 2-char words weigh 6 bytes: match by word
        {"有道", "网易 有道", true},                 // 6-byte candidate inside the name
        {"词", "词", false},                          // one character: 3 bytes
        {"Acme Tools", "Zeta Tools", true},         // "tools" is exactly 5 bytes
        {"Acme Tool", "Zeta Tool", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesMatch(c.candidate, c.name), c.want) << c.candidate << " / " << c.name;
}

TEST(IsGenericPublisher, WholeNameAfterTrimAndLowerCase) {
    const struct {
        const char* in;
        bool want;
    } cases[] = {
        {"  Microsoft Corporation ", true},
        {"MICROSOFT", true},
        {"System", true},
        {"\u3000Windows\t", true},  // any Unicode white space is trimmed
        {"Microsoft Corp.", false},
        {"Microsoft  Corporation", false},
        {"Windows Software", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isGenericPublisher(c.in), c.want) << c.in;
}

namespace {
struct PathCase {
    const char* path;
    bool want;
};
}  // namespace

TEST(IsGenericDir, FixedFoldersAndWindirTree) {
    ScopedEnv windir("windir", "C:\\WINDOWS");
    const PathCase cases[] = {
        {"C:\\Windows\\System32", true},      // below windir
        {"c:/windows/", true},
        {"C:\\WINDOWS", true},
        {"C:\\WindowsApps", false},           // only the folder itself or below a backslash
        {"C:\\Windows.old", false},
        {"C:\\Users\\", true},                // trailing backslashes go before comparing
        {"C:\\Users\\\\\\", true},
        {"C:\\Users\\Public", false},
        {"C:\\Program Files", true},
        {"C:\\Program Files\\Vendor", false}, // subfolders of the fixed ones are fine
        {"C:\\Program Files (x86)\\", true},
        {"C:\\Program Files\\Vendor\\..", true},
        {"C:/Program Files/./", true},
        {"D:\\Program Files", false},
        {"C:\\", false},
        {"C:\\ProgramData", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isGenericDir(c.path), c.want) << c.path;
}

TEST(IsGenericDir, WindirOnAnotherDrive) {
    ScopedEnv windir("windir", "D:\\Win");
    EXPECT_TRUE(isGenericDir("d:\\win\\system32"));
    EXPECT_TRUE(isGenericDir("C:\\Windows"));  // the fixed list still holds
    EXPECT_FALSE(isGenericDir("C:\\Windows\\System32"));
}

TEST(IsGenericDir, WithoutWindirOnlyTheFixedFolders) {
    ScopedEnv windir("windir", std::nullopt);
    EXPECT_TRUE(isGenericDir("C:\\Windows"));
    EXPECT_FALSE(isGenericDir("C:\\Windows\\System32"));
    EXPECT_TRUE(isGenericDir("C:\\Users"));
}

TEST(IsSystemUninstaller, WindirPrefixOrSystemToolName) {
    ScopedEnv windir("windir", "C:\\WINDOWS");
    const PathCase cases[] = {
        {"C:\\Windows\\System32\\rundll32.exe", true},  // through windir
        {"C:\\Windows\\Installer\\setup.exe", true},
        {"C:\\WindowsApps\\vendor\\uninst.exe", true},  // plain text prefix
        {"c:/windows/x/../app.exe", true},             // cleaned before the test
        {"D:\\Tools\\RunDll32.EXE", true},              // by name
        {"MsiExec.exe", true},
        {"D:\\x\\cmd.exe", true},
        {"D:\\x\\powershell.exe", true},
        {"D:\\x\\mshta.exe", true},
        {"D:\\x\\regsvr32.exe", true},
        {"C:\\Program Files\\Vendor\\uninst.exe", false},
        {"C:\\Program Files\\Vendor\\cmd.exe.bak", false},
        {"D:\\x\\mycmd.exe", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSystemUninstaller(c.path), c.want) << c.path;
}

TEST(IsSystemUninstaller, WithoutWindirOnlyByName) {
    ScopedEnv windir("windir", "");
    EXPECT_FALSE(isSystemUninstaller("C:\\Windows\\System32\\shell32.exe"));
    EXPECT_TRUE(isSystemUninstaller("C:\\Windows\\System32\\rundll32.exe"));
}

TEST(NamesRandomInput, NormNameGivesCleanWordsAndMatchesItselfFromFourBytes) {
    std::mt19937 rng(4242);
    for (int iter = 0; iter < 3000; ++iter) {
        const std::string t = randomText(rng);
        const std::string n = normName(t);
        if (!n.empty()) {
            EXPECT_NE(n.front(), ' ') << t;
            EXPECT_NE(n.back(), ' ') << t;
        }
        EXPECT_EQ(n.find("  "), std::string::npos) << t;
        std::string reencoded;
        for (std::size_t i = 0; i < n.size();) {
            const char32_t cp = nextCodePoint(n, i);
            EXPECT_TRUE(cp == U' ' || (cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9') ||
                        cp >= 0x4E00)
                << t;
            appendUtf8(reencoded, cp);
        }
        EXPECT_EQ(reencoded, n) << "not valid UTF-8: " << t;
        EXPECT_EQ(normName(n), n) << t;
        EXPECT_EQ(namesMatch(t, t), n.size() >= 4) << t;
        EXPECT_EQ(isGenericDir(t), isGenericDir(cleanPath(t))) << t;
        // A system tool's name decides, whatever folder it is written in.
        EXPECT_TRUE(isSystemUninstaller(t + "\\MsiExec.exe")) << t;
        // Surrounding white space never changes the answer, and a generic name with
        // anything after it is not generic: the table compares whole names.
        EXPECT_EQ(isGenericPublisher(" \t" + t + " \n"), isGenericPublisher(t)) << t;
        EXPECT_FALSE(isGenericPublisher("Microsoft" + t + "x")) << t;
    }
}
