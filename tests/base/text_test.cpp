/*
 * Checks the text helpers: UTF-16 to UTF-8 conversion and back with U+FFFD replacing anything
 * unreadable, conversion to a NUL-terminated wide buffer, simple lower-casing, and trimming by the
 * Unicode White_Space property, whose table is tested on its own.
 */
#include <gtest/gtest.h>

#include "base/text.h"

// Conversion ends at the first NUL. A surrogate without a valid partner, including a low surrogate
// before a high one, becomes U+FFFD, which is EF BF BD in UTF-8.
TEST(Utf16ToUtf8, StopsAtFirstNulAndReplacesLoneSurrogates) {
    struct Case {
        std::u16string in;
        std::string want;
    } cases[] = {
        {u"abc", "abc"},
        {std::u16string(u"ab\0cd", 5), "ab"},
        {u"程序名称", "程序名称"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string{0xD800, u'x'}, "\xEF\xBF\xBDx"},      // high surrogate alone
        {std::u16string{u'x', 0xDC00}, "x\xEF\xBF\xBD"},      // low surrogate alone
        {std::u16string{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
        {u"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16ToUtf8(c.in), c.want);
}

// In these cases each byte of an invalid sequence gets its own U+FFFD: two for the overlong slash,
// three for the encoded surrogate, two for the truncated character.
TEST(Utf8ToUtf16, RoundTripsAndReplacesInvalidBytes) {
    EXPECT_EQ(utf8ToUtf16("程序 abc \xF0\x9F\x98\x80"), u"程序 abc \U0001F600");
    EXPECT_EQ(utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");        // overlong '/'
    EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    EXPECT_EQ(utf8ToUtf16("\xE4\xB8"), u"\uFFFD\uFFFD");        // cut short
}

// A string holding NUL cannot be passed as a terminated wide string, so the result is null. Empty
// text still gives a buffer holding only the terminator.
TEST(U16, TextHoldingNulGivesNullPointer) {
    EXPECT_EQ(u16(std::string("a\0b", 3)).get(), nullptr);
    const WideText w = u16("卸载");
    ASSERT_NE(w.get(), nullptr);
    EXPECT_EQ(std::u16string(w.get()), u"卸载");
    EXPECT_NE(u16("").get(), nullptr);
    EXPECT_EQ(*u16("").get(), u'\0');
}

// Each code point is mapped one-to-one, without context, so a final sigma stays σ and ß stays
// unchanged. Bytes that are not valid UTF-8 pass through untouched.
TEST(ToLower, SimpleMappingOnly) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"ABC xyz", "abc xyz"},
        {"ÀÉÎ", "àéî"},
        {"ΣΑΣ", "σασ"},          // no final-sigma special casing
        {"İ", "i"},              // U+0130: simple mapping U+0069, not the special i + dot
        {"ＡＢＣ", "ａｂｃ"},    // full-width letters
        {"Ꭰ", "ꭰ"},             // Cherokee U+13A0 -> U+AB70
        {"𐐀", "𐐨"},            // Deseret, outside the BMP
        {"ß", "ß"},
        {"程序", "程序"},
    };
    for (const auto& c : cases) EXPECT_EQ(toLower(c.in), c.want) << c.in;
    EXPECT_EQ(toLower("A\xFF" "B"), "a\xFF" "b");  // unreadable bytes are kept
}

// Only leading and trailing White_Space characters are removed; inner runs stay, and text made
// only of spaces becomes empty.
TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"  abc  ", "abc"},
        {"\t\n\v\f\r abc \r\n", "abc"},
        {"\u3000全角\u3000", "全角"},
        {"\u00a0x\u0085", "x"},
        {"\u2028a b\u2029", "a b"},
        {"a  b", "a  b"},
        {"   ", ""},
        {"", ""},
        {"\u200bx", "\u200bx"},  // zero-width space is not White_Space
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.want) << c.in;
}

// The second list holds near misses: control characters, a letter, U+180E, zero-width space, the
// byte-order mark and an ideographic comma.
TEST(WhiteSpace, PropertyTable) {
    for (char32_t cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
                        0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(isWhiteSpace(cp)) << std::hex << static_cast<unsigned>(cp);
    for (char32_t cp : {0x08, 0x1C, 0x41, 0x180E, 0x200B, 0xFEFF, 0x3001})
        EXPECT_FALSE(isWhiteSpace(cp)) << std::hex << static_cast<unsigned>(cp);
}
