// The administrator token file, for real: the profile folder, DPAPI, base64, the file.
// The roaming folder is pointed at a scratch folder through the current user's shell
// folder setting, which SHGetFolderPathW reads, and put back afterwards.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <fstream>
#include <sstream>

#include "base/handles.h"
#include "base/text.h"
#include "marks/token_rules.h"
#include "marks/token_store.h"
#include "support/files.h"
#include "support/roaming_folder.h"

namespace {
bool exists(const std::string& path) { return GetFileAttributesW(u16(path)) != INVALID_FILE_ATTRIBUTES; }

struct TokenStore : ::testing::Test {
    ScratchRoamingFolder roaming;
    std::string dir;
    std::string file;

    void SetUp() override {
        ASSERT_TRUE(roaming.open("qlm-token"));
        dir = roaming.dir;
        file = roaming.file("qlmr-token.txt");
        ASSERT_EQ(userConfigDir().dir, dir) << "the roaming folder could not be redirected";
    }
    void TearDown() override { roaming.close(); }
};
}  // namespace

TEST_F(TokenStore, PathIsTheRoamingFolderAndTheName) {
    const ConfigDir d = userConfigDir();
    EXPECT_FALSE(d.error);
    EXPECT_EQ(d.dir, dir);
    EXPECT_EQ(configPath("qlmr-token.txt"), file);
}

TEST(TokenStorePath, UnderTheRealRoamingFolder) {
    wchar_t appdata[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appdata), S_OK);
    const std::string path = configPath("qlmr-token.txt");
    EXPECT_EQ(path, fromWide(appdata) + "\\qlmr-token.txt");
    EXPECT_TRUE(endsWithNoCase(path, "\\AppData\\Roaming\\qlmr-token.txt")) << path;
}

TEST_F(TokenStore, SaveThenLoadGivesTheTrimmedToken) {
    for (const std::string token : {"  tok-1 \r\n", "令牌 with inner  spaces", "x-"}) {
        ASSERT_EQ(saveToken(token), std::nullopt) << token;
        EXPECT_EQ(loadToken(), trim(token));

        // One line of base64 and a line feed, not the token itself (each token holds a
        // character base64 never has), and an ordinary file.
        const std::string content = readWholeFile(file);
        ASSERT_FALSE(content.empty());
        EXPECT_EQ(content.back(), '\n');
        EXPECT_EQ(content.find('\n'), content.size() - 1);
        const std::string base64 = content.substr(0, content.size() - 1);
        EXPECT_TRUE(isBase64Text(base64)) << base64;
        EXPECT_EQ(content.find(trim(token)), std::string::npos);
        const DWORD attrs = GetFileAttributesW(u16(file));
        ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY), 0u);

        // The base64 really is a DPAPI blob of the trimmed token for this user.
        DWORD size = 0;
        ASSERT_TRUE(CryptStringToBinaryA(base64.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr));
        std::vector<BYTE> blob(size);
        ASSERT_TRUE(CryptStringToBinaryA(base64.c_str(), 0, CRYPT_STRING_BASE64, blob.data(), &size, nullptr, nullptr));
        DATA_BLOB in{size, blob.data()};
        DATA_BLOB out{};
        ASSERT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.pbData), out.cbData), trim(token));
        LocalFree(out.pbData);
    }
}

// The file is replaced whole: nothing of a longer earlier content survives.
TEST_F(TokenStore, SaveReplacesTheWholeFile) {
    writeWholeFile(file, std::string(5000, 'A') + "\n");
    ASSERT_EQ(saveToken("short"), std::nullopt);
    EXPECT_LT(readWholeFile(file).size(), 1000u);
    EXPECT_EQ(loadToken(), "short");
}

TEST_F(TokenStore, PlainTokenFiles) {
    struct Case {
        const char* content;
        const char* want;
    };
    const Case cases[] = {
        {"plain-token\n", "plain-token"},
        {"  plain token with spaces \r\n\r\n", "plain token with spaces"},
        {"QUJD\n", "QUJD"},  // base64, but not a protected blob
        {"", ""},
        {" \t\r\n \n", ""},
        {"\xe3\x80\x80\n", ""},  // U+3000 alone
    };
    for (const auto& c : cases) {
        writeWholeFile(file, c.content);
        EXPECT_EQ(loadToken(), c.want) << c.content;
    }
}

TEST_F(TokenStore, ATamperedBlobIsTakenAsPlainText) {
    ASSERT_EQ(saveToken("secret"), std::nullopt);
    std::string content = readWholeFile(file);
    // In the encrypted part near the end (the start is a header that is not authenticated
    // everywhere).
    const std::size_t at = content.size() - 12;
    content[at] = content[at] == 'A' ? 'B' : 'A';
    writeWholeFile(file, content);
    EXPECT_EQ(loadToken(), trim(content));
}

TEST_F(TokenStore, MissingFileIsNoToken) {
    ASSERT_FALSE(exists(file));
    EXPECT_EQ(loadToken(), "");
}

TEST_F(TokenStore, WriteFailureIsReported) {
    ASSERT_TRUE(CreateDirectoryW(u16(file), nullptr));  // a folder where the file should go
    const auto e = saveToken("tok");
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->empty());
    EXPECT_EQ(loadToken(), "");
}

// The platform's base64 reader skips white space inside the text; a file whose content is
// not exactly base64 is a plain token, even when the platform would decode it to a blob.
TEST_F(TokenStore, NearlyBase64IsAPlainToken) {
    ASSERT_EQ(saveToken("secret"), std::nullopt);
    const std::string base64 = trim(readWholeFile(file));
    for (const char* inner : {" ", "\r\n", "\t"}) {
        const std::string content = base64.substr(0, 8) + inner + base64.substr(8) + "\n";
        writeWholeFile(file, content);
        EXPECT_EQ(loadToken(), trim(content)) << inner;
    }
}
