// The one place that converts between UTF-8 and UTF-16, lower-cases and trims.
// Text inside the program is UTF-8; UTF-16 appears only at the Win32 edge.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Decodes one code point of UTF-8 at s[i] and advances i. A byte that does not start a
// valid sequence (bad continuation, overlong form, surrogate, above U+10FFFF, cut short)
// reads as U+FFFD and advances one byte.
char32_t nextCodePoint(std::string_view s, std::size_t& i);
void appendUtf8(std::string& out, char32_t cp);

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string utf8ToUtf16(std::string_view s);
// UTF-16 to UTF-8, up to the first NUL or n units; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const char16_t* p, std::size_t n);
inline std::string utf16ToUtf8(std::u16string_view s) { return utf16ToUtf8(s.data(), s.size()); }

// Unicode simple lower-case mapping (no locale, no special casing).
char32_t lowerCodePoint(char32_t cp);
std::string toLower(std::string_view s);
// Unicode White_Space property.
bool isWhiteSpace(char32_t cp);
// Letters, marks, numbers, punctuation and symbols (general categories L, M, N, P, S), and
// the ASCII space.
bool isPrintable(char32_t cp);
// Removes White_Space code points at both ends; inner white space stays.
std::string trim(std::string_view s);

bool containsNoCase(std::string_view haystack, std::string_view needle);  // ASCII needle
bool endsWithNoCase(std::string_view s, std::string_view suffix);         // ASCII suffix

// A NUL-terminated UTF-16 copy of a UTF-8 text for one system call. A text holding a NUL
// character converts to a null pointer, which the Win32 calls take as "no text": the
// text is never silently cut at the NUL.
struct WideText {
    std::u16string buf;
    bool null = false;
    const char16_t* get() const { return null ? nullptr : buf.c_str(); }
#ifdef _WIN32
    operator const wchar_t*() const { return reinterpret_cast<const wchar_t*>(get()); }
#endif
};
WideText u16(std::string_view s);

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t));
inline std::string fromWide(const wchar_t* p, std::size_t n) {
    return utf16ToUtf8(reinterpret_cast<const char16_t*>(p), n);
}
inline std::string fromWide(const wchar_t* p) {
    std::size_t n = 0;
    while (p && p[n]) ++n;
    return fromWide(p, n);
}
#endif
