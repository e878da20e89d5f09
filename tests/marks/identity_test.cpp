/*
 * Tests the hashing helpers and the program identities built on them. `sha256` and `hmacSha256`
 * return results that test as false when hashing fails, so each is checked before `toHex` reads
 * it. `identOf` (name and publisher) and `nameIdent` (name only) give 32 lowercase hex characters,
 * or an empty string when hashing fails.
 */
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "marks/identity.h"

TEST(Sha256, StandardVectors) {
    const auto empty = sha256("");
    // ASSERT rather than EXPECT: dereferencing an empty result below would be undefined.
    ASSERT_TRUE(empty);
    EXPECT_EQ(toHex(*empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const auto abc = sha256("abc");
    ASSERT_TRUE(abc);
    EXPECT_EQ(toHex(*abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// RFC 4231 test cases 1, 2, 3, 4, 6 and 7 (case 5 is a truncated output).
TEST(HmacSha256, Rfc4231Vectors) {
    struct Case {
        std::string key, data;
        const char* want;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
         std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    // An ASSERT failure inside this loop ends the whole test, so later cases go unchecked.
    for (const auto& c : cases) {
        const auto mac = hmacSha256(c.key, c.data);
        ASSERT_TRUE(mac) << c.want;
        EXPECT_EQ(toHex(*mac), c.want);
    }
}

namespace {
// TearDown switches failing off again, so the tests that follow hash normally.
struct FailingHash : ::testing::Test {
    void SetUp() override { failHashingForTest(true); }
    void TearDown() override { failHashingForTest(false); }
};
}  // namespace

// A refused hash must not turn into a shared value: with 32 zero bytes every program had
// the same identity, so one mark marked them all.
TEST_F(FailingHash, GivesNoDigestAndNoIdentity) {
    EXPECT_FALSE(sha256("abc"));
    EXPECT_FALSE(hmacSha256("key", "abc"));
    EXPECT_EQ(identOf("abc", "xyz"), "");
    EXPECT_EQ(nameIdent("abc"), "");
}

// `nameIdent("abc")` is the first 32 hex characters of sha256("abc") from the test above. Swapping
// name and publisher gives a different identity.
TEST(Identity, WorkedValues) {
    struct Case {
        std::string got;
        const char* want;
    } cases[] = {
        {nameIdent("abc"), "ba7816bf8f01cfea414140de5dae2223"},
        {identOf("abc", ""), "2aee4b04329fce7bb3c89e148563bae9"},
        {identOf("abc", "xyz"), "3d1a0e79743cda32ba338df4f4f89dca"},
        {identOf("  ABC\t", "\u3000XYZ "), "3d1a0e79743cda32ba338df4f4f89dca"},
        {identOf("xyz", "abc"), "1facfb668d5799cc36da499968bbfea4"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Identity, NormalisationKeepsInnerSpaceAndUsesUnicodeCase) {
    EXPECT_EQ(identOf(" Ünïcode App ", "Äcme"), identOf("ünïcode app", "äcme"));
    // Only outer white space is trimmed; a doubled inner space changes the identity.
    EXPECT_NE(identOf("Foo  Bar", "P"), identOf("Foo Bar", "P"));
    EXPECT_NE(identOf("abc", ""), nameIdent("abc"));
    // A publisher of only spaces trims to empty.
    EXPECT_EQ(identOf("abc", "   "), identOf("abc", ""));
    // The empty name still hashes to a full 32-character identity.
    for (const std::string& id : {identOf("程序", "发布者"), nameIdent("")}) {
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    }
}
