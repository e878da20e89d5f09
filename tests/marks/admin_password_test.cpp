// The administrator password check: digests of the password exactly as typed, compared
// only with a well-formed configured digest.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "base/sha256.h"
#include "marks/admin_password.h"

namespace {
constexpr const char* kHunter2 = "f52fbd32b2b3b86ff88ef6c490628285f482af15ddcb29541f94bcf526a3f6c7";
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
}  // namespace

TEST(DigestsEqual, OnlyTwoEqual64CharacterTexts) {
    const std::string d = kHunter2;
    std::string lastDiffers = d;
    lastDiffers.back() = '8';
    std::string firstDiffers = d;
    firstDiffers.front() = '0';
    struct Case {
        std::string a, b;
        bool want;
    };
    const Case cases[] = {
        {d, d, true},
        {d, lastDiffers, false},
        {d, firstDiffers, false},
        {d, d.substr(0, 63), false},
        {d + "0", d + "0", false},  // equal, but not a digest's length
        {"", "", false},
        {"abc", "abc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(digestsEqual(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(PasswordMatchesDigest, HashesThePasswordExactlyAsTyped) {
    struct Case {
        std::string password;
        std::string digest;
        bool want;
    };
    const Case cases[] = {
        {"hunter2", kHunter2, true},
        {" hunter2", kHunter2, false},  // spaces are part of the password
        {"hunter2 ", kHunter2, false},
        {"Hunter2", kHunter2, false},
        {" hunter2", "f12c2c378bae8440e5fe21d1de696fb6a51c4e590e19d935eb41c37461e7ce8e", true},
        {"hunter2 ", "62bbc1845b4eee32196e17d170e0cd34ae531554f5fa9e603d0739874c43a280", true},
        {"", kEmpty, true},  // the empty password is hashed like any other
        {"管理员 密码", "8bf1d4eff859b0d11bde63cab05aa29cf4f7f39e31c355cf42abdf7c27c711d3", true},
        {std::string(511, 'a'), "058fc5084b6355a06099bfef3de8e360344046dc5a47026de47470b9aabb5bfd", true},
    };
    for (const Case& c : cases) EXPECT_EQ(passwordMatchesDigest(c.password, c.digest), c.want) << c.password;
}

// A build without a digest, or with a broken one, has no password at all: nothing the user
// types, the empty text included, may enter administrator mode.
TEST(PasswordMatchesDigest, AnEmptyOrMalformedDigestMatchesNothing) {
    std::string upper = kHunter2;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string malformed[] = {
        "",
        std::string(kHunter2).substr(0, 63),
        std::string(kHunter2) + "\n",
        " " + std::string(kHunter2),
        upper,  // the digest is written in lowercase
    };
    for (const std::string& digest : malformed)
        for (const char* password : {"", "hunter2", " hunter2", "\n"})
            EXPECT_FALSE(passwordMatchesDigest(password, digest)) << "[" << digest << "] / [" << password << "]";
}

namespace {
struct FailingHash : ::testing::Test {
    void SetUp() override { failHashingForTest(true); }
    void TearDown() override { failHashingForTest(false); }
};
}  // namespace

// A failed hash refuses, whatever the digest is: it must not stand for some fixed digest,
// 32 zero bytes above all.
TEST_F(FailingHash, RefusesEveryPassword) {
    EXPECT_FALSE(passwordMatchesDigest("hunter2", kHunter2));
    EXPECT_FALSE(passwordMatchesDigest("", kEmpty));
    EXPECT_FALSE(passwordMatchesDigest("hunter2", std::string(64, '0')));
}
