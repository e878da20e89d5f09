// UTF-16 units as the registry and .reg files hold them: little-endian bytes.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

// The units' bytes, with a NUL unit at the end when `terminate`.
inline std::vector<std::uint8_t> utf16Bytes(std::u16string_view s, bool terminate = true) {
    std::vector<std::uint8_t> b;
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (terminate) b.insert(b.end(), {0, 0});
    return b;
}
