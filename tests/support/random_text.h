// Deterministic random texts for robustness tests: pieces that the parsers treat
// specially (separators, dots, quotes, braces, drive colons, white space, multi-byte and
// invalid UTF-8), glued together in random order.
#pragma once
#include <cstdint>
#include <random>
#include <string>

inline std::string randomText(std::mt19937& rng, std::size_t maxPieces = 24) {
    static const char* const pieces[] = {
        "a", "Z", "x", "e", "E", ".", "..", "\\", "/", ":", "C", "c:", " ", "  ", "\t",
        "\"", "{", "}", "-", "msiexec", "MSIEXEC", ".exe", ".EXE", "0", "9", "é", "Ü",
        "Я", "程", "序", "\u3000", "\uFF21", "\xC8\xBA", "\xFF", "\x80", "\xE4\xB8", "\xED\xA0\x80",
        "\xF0\x9F\x98\x80",
    };
    constexpr std::size_t count = sizeof(pieces) / sizeof(pieces[0]);
    std::uniform_int_distribution<std::size_t> len(0, maxPieces), pick(0, count);
    std::string out;
    for (std::size_t n = len(rng); n > 0; --n) {
        const std::size_t k = pick(rng);
        if (k == count)
            out.push_back('\0');  // an embedded NUL, which a C string piece cannot carry
        else
            out += pieces[k];
    }
    return out;
}
