/*
 * UTF-8 is decoded, encoded, converted to and from UTF-16, lower-cased, classified, trimmed and
 * searched without regard to ASCII case. nextCodePoint is the single decoder behind utf8ToUtf16,
 * toLower and trim, and appendUtf8 is the encoder behind utf16ToUtf8 and toLower. Unreadable input
 * becomes U+FFFD one byte at a time. Case, white-space and printable checks fall back to sorted
 * tables from unicode_tables.h for code points above ASCII.
 */
#include "base/text.h"

#include <algorithm>

#include "base/unicode_tables.h"

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}

// Requires i < s.size(). On any error i moves by one byte only, so the caller resumes at the next
// byte.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t cp;
    char32_t min;
    // 0xC0 and 0xC1 are rejected because they can only start overlong two-byte forms. min rejects
    // longer overlong forms: E0 80 80 decodes to 0, below 0x800, so it reads as U+FFFD.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + len > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        // Each continuation byte adds six bits. For C3 A9, cp starts as 0x03 and becomes (0x03 <<
        // 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit (four bytes give two units), so this
    // reservation is never exceeded.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        const char32_t cp = nextCodePoint(s, i);
        if (cp >= 0x10000) {
            // Surrogate pair. For U+1F600, 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF =
            // 0x200 gives 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(const char16_t* p, std::size_t n) {
    std::string out;
    if (!p) return out;
    std::size_t end = 0;
    while (end < n && p[end] != 0) ++end;
    out.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
        char32_t u = p[i];
        if (u < 0x80) {
            out += static_cast<char>(u);
            continue;
        }
        // A high surrogate joins only with a following low one. D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < end && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = kReplacement;
        }
        appendUtf8(out, u);
    }
    return out;
}

char32_t lowerCodePoint(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    // Binary search works because kLowerPairs is sorted by code point. A code point that is not
    // listed comes back unchanged.
    const LowerPair* end = kLowerPairs + kLowerPairCount;
    const LowerPair* it =
        std::lower_bound(kLowerPairs, end, cp, [](const LowerPair& p, char32_t c) { return p.cp < c; });
    return (it != end && it->cp == cp) ? it->lower : cp;
}

std::string toLower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b);
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t cp = nextCodePoint(s, i);
        // A real U+FFFD in the input uses three bytes, so the one-byte step tells an unreadable
        // byte apart from a written replacement character.
        if (cp == kReplacement && i - start == 1) {
            // A byte that is not valid UTF-8 is kept as it is: lower-casing never alters
            // bytes it cannot read.
            out += s[start];
            continue;
        }
        appendUtf8(out, lowerCodePoint(cp));
    }
    return out;
}

bool isWhiteSpace(char32_t cp) {
    if (cp == ' ' || (cp >= 0x09 && cp <= 0x0D)) return true;
    if (cp < 0x80) return false;
    // The ranges are sorted, so the scan stops at the first range that starts above cp.
    for (std::size_t k = 0; k < kWhiteSpaceCount; ++k) {
        if (cp < kWhiteSpace[k].first) return false;
        if (cp <= kWhiteSpace[k].last) return true;
    }
    return false;
}

bool isPrintable(char32_t cp) {
    if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
    // Binary search: the table has a few thousand ranges.
    std::size_t lo = 0, hi = kPrintableCount;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (cp > kPrintable[mid].last)
            lo = mid + 1;
        else if (cp < kPrintable[mid].first)
            hi = mid;
        else
            return true;
    }
    return false;
}

std::string trim(std::string_view s) {
    // begin == s.size() means no non-white code point has been seen yet. end is the byte just past
    // the last one. Unreadable bytes read as U+FFFD, which is not white space, so they are kept.
    std::size_t begin = s.size(), end = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        const char32_t cp = nextCodePoint(s, i);
        if (!isWhiteSpace(cp)) {
            if (begin == s.size()) begin = at;
            end = i;
        }
    }
    // Empty or all-white text leaves begin at s.size() and end at 0, which gives an empty result.
    if (begin >= end) return {};
    return std::string(s.substr(begin, end - begin));
}

namespace {
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// Callers must keep at + n.size() <= s.size(). Bytes outside A-Z are compared exactly.
bool equalNoCaseAt(std::string_view s, std::size_t at, std::string_view n) {
    for (std::size_t k = 0; k < n.size(); ++k)
        if (asciiLower(s[at + k]) != asciiLower(n[k])) return false;
    return true;
}
}  // namespace

bool containsNoCase(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    // An empty needle matches at i = 0, because equalNoCaseAt with an empty n returns true.
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
        if (equalNoCaseAt(haystack, i, needle)) return true;
    return false;
}

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    // The size test runs first, so s.size() - suffix.size() cannot wrap.
    return suffix.size() <= s.size() && equalNoCaseAt(s, s.size() - suffix.size(), suffix);
}

WideText u16(std::string_view s) {
    WideText w;
    // Any NUL sets null and leaves buf empty, so get() returns nullptr.
    if (s.find('\0') != std::string_view::npos) {
        w.null = true;
        return w;
    }
    w.buf = utf8ToUtf16(s);
    return w;
}
