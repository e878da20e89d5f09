// The token file's portable rules: the fallback folder, base64 recognition, and the choice
// between the protected and the plain form.
#include <gtest/gtest.h>

#include "marks/token_rules.h"

TEST(TokenConfigPath, FolderOrCurrentDirectory) {
    EXPECT_EQ(configPathIn({"C:\\users\\u\\AppData\\Roaming", std::nullopt}, kTokenFileName),
              "C:\\users\\u\\AppData\\Roaming\\qlmr-token.txt");
    EXPECT_EQ(configPathIn({"", std::string("SHGetFolderPath failed: 2147500037")}, kTokenFileName), ".\\qlmr-token.txt");
    EXPECT_EQ(configPathIn({"", std::nullopt}, kTokenFileName), ".\\qlmr-token.txt");
    // A folder that came with an error is not trusted.
    EXPECT_EQ(configPathIn({"C:\\x", std::string("e")}, "f.txt"), ".\\f.txt");
}

TEST(TokenBase64, StrictStandardAlphabet) {
    const char* yes[] = {"AQID", "AQI=", "AQ==", "AAAA+/+/", "YWJjZA==", "0123456789abcdefABCDEF+/"};
    for (const char* s : yes) EXPECT_TRUE(isBase64Text(s)) << s;
    const char* no[] = {
        "",          "A",         "AQI",       "AQ=",        "A===",      "====",     "AQ==AQ==",
        "AQ=I",      "AQ I",      "AQ\nID",    " AQID",      "AQID ",     "AQ-_",     "AQ\tI",
        "tok-1",     "my token",  "abcd.efg",  "abc!",       "YWJj\r\nZA==",
    };
    for (const char* s : no) EXPECT_FALSE(isBase64Text(s)) << s;
}

namespace {
// Accepts only the one blob it "protected", like DPAPI for the same user.
struct FakeDpapi {
    std::string blob;
    std::string plain;
    int calls = 0;
    Unprotect fn() {
        return [this](std::string_view b64) -> std::optional<std::string> {
            ++calls;
            if (b64 == blob) return plain;
            return std::nullopt;
        };
    }
};
}  // namespace

TEST(TokenFromFile, ProtectedFormIsUnprotectedAndTrimmed) {
    FakeDpapi d{"AQIDBA==", "  secret-token \n"};
    EXPECT_EQ(tokenFromFile("AQIDBA==\n", d.fn()), "secret-token");
    EXPECT_EQ(tokenFromFile("\r\n\t AQIDBA== \r\n", d.fn()), "secret-token");
    EXPECT_EQ(d.calls, 2);
}

TEST(TokenFromFile, PlainFormWhenNotBase64OrNotUnprotected) {
    FakeDpapi d{"AQIDBA==", "secret"};
    struct Case {
        const char* content;
        const char* want;
    };
    const Case cases[] = {
        {"plain-token\n", "plain-token"},
        {"  spaced token with inner spaces \r\n", "spaced token with inner spaces"},
        {"\u3000全角空格\u3000\n", "全角空格"},
        // base64 that does not unprotect (another user's file, a token that happens to be
        // base64) is taken as it stands
        {"AAAA\n", "AAAA"},
        {"QUJD", "QUJD"},
        // nearly base64: never handed to the unprotect step
        {"AQIDBA==x", "AQIDBA==x"},
        {"AQID BA==", "AQID BA=="},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenFromFile(c.content, d.fn()), c.want) << c.content;
    EXPECT_EQ(d.calls, 2);  // only "AAAA" and "QUJD" were candidates
}

TEST(TokenFromFile, EmptyAndWhiteSpaceOnlyGiveNoToken) {
    int calls = 0;
    const Unprotect never = [&](std::string_view) -> std::optional<std::string> {
        ++calls;
        return std::nullopt;
    };
    for (const char* content : {"", "\n", " \t\r\n ", "\u00a0\u2028"}) EXPECT_EQ(tokenFromFile(content, never), "") << content;
    EXPECT_EQ(calls, 0);
    // A protected blob holding only white space is no token either.
    FakeDpapi d{"AQIDBA==", " \n"};
    EXPECT_EQ(tokenFromFile("AQIDBA==", d.fn()), "");
}

TEST(TokenFileContent, Base64AndOneLineFeed) { EXPECT_EQ(tokenFileContent("AQIDBA=="), "AQIDBA==\n"); }
