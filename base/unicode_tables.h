// Tables generated from the Unicode Character Database (see tools/gen_unicode_tables.py).
#pragma once
#include <cstddef>
#include <cstdint>

struct LowerPair {
    char32_t cp;
    char32_t lower;
};
struct CodeRange {
    char32_t first;
    char32_t last;
};

// Simple lower-case mapping, sorted by code point; only code points that change are listed.
extern const LowerPair kLowerPairs[];
extern const std::size_t kLowerPairCount;
// White_Space property, sorted ranges.
extern const CodeRange kWhiteSpace[];
extern const std::size_t kWhiteSpaceCount;
// General categories L, M, N, P and S, sorted ranges.
extern const CodeRange kPrintable[];
extern const std::size_t kPrintableCount;
