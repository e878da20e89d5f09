#include <gtest/gtest.h>

#include "base/sha256.h"
#include "marks/identity.h"

TEST(Sha256, StandardVectors) {
    const Sha256Digest empty = sha256("");
    EXPECT_EQ(toHex(empty.data(), empty.size()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const Sha256Digest abc = sha256("abc");
    EXPECT_EQ(toHex(abc.data(), abc.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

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
    EXPECT_NE(identOf("Foo  Bar", "P"), identOf("Foo Bar", "P"));
    EXPECT_NE(identOf("abc", ""), nameIdent("abc"));
    EXPECT_EQ(identOf("abc", "   "), identOf("abc", ""));
    for (const std::string& id : {identOf("程序", "发布者"), nameIdent("")}) {
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    }
}
