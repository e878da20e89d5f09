// Icon files made byte by byte for tests, sound or lying about their own sizes.
#pragma once
#include <cstdint>
#include <vector>

namespace icobytes {

inline void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Field offsets in a file made by `icon`: the directory entry and the bitmap header.
inline constexpr std::size_t kCount = 4, kEntryBytes = 14, kEntryOffset = 18;
inline constexpr std::size_t kBmp = 22;
inline constexpr std::size_t kBmpSize = kBmp, kBmpWidth = kBmp + 4, kBmpHeight = kBmp + 8, kBmpBits = kBmp + 14,
                             kBmpCompression = kBmp + 16, kBmpColors = kBmp + 32;

// A sound icon file with one square bitmap image of the given side and depth: header,
// colour table, image rows and mask rows, all of the sizes the header states.
inline std::vector<std::uint8_t> icon(std::uint32_t side = 16, std::uint32_t bits = 32) {
    const std::uint32_t colors = bits <= 8 ? 1u << bits : 0;
    const std::uint32_t imageStride = (side * bits + 31) / 32 * 4;
    const std::uint32_t maskStride = (side + 31) / 32 * 4;
    const std::uint32_t bytes = 40 + colors * 4 + (imageStride + maskStride) * side;
    std::vector<std::uint8_t> b;
    put16(b, 0);
    put16(b, 1);
    put16(b, 1);
    b.push_back(static_cast<std::uint8_t>(side));
    b.push_back(static_cast<std::uint8_t>(side));
    b.push_back(0);
    b.push_back(0);
    put16(b, 1);
    put16(b, bits);
    put32(b, bytes);
    put32(b, 22);
    put32(b, 40);
    put32(b, side);
    put32(b, side * 2);
    put16(b, 1);
    put16(b, bits);
    for (int i = 0; i < 6; ++i) put32(b, 0);
    for (std::uint32_t i = 0; i < colors; ++i) put32(b, i * 0x010101);
    // A red square, opaque where the mask is 0.
    for (std::uint32_t i = 0; i < imageStride * side; ++i) b.push_back(bits == 32 && i % 4 == 3 ? 0xFF : (i % 4 == 2 ? 0xFF : 0));
    for (std::uint32_t i = 0; i < maskStride * side; ++i) b.push_back(0);
    return b;
}

// The same file, with one 32-bit field replaced.
inline std::vector<std::uint8_t> iconWith(std::size_t at, std::uint32_t v) {
    std::vector<std::uint8_t> b = icon();
    set32(b, at, v);
    return b;
}

// A program's DOS header whose next header is a 16-bit one ("NE") with a resource table
// far beyond the end of the file.
inline std::vector<std::uint8_t> neProgram() {
    std::vector<std::uint8_t> b(4096, 0);
    b[0] = 'M';
    b[1] = 'Z';
    b[0x3C] = 0x40;
    b[0x40] = 'N';
    b[0x41] = 'E';
    b[0x64] = 0xFF;
    b[0x65] = 0xFF;
    return b;
}

}  // namespace icobytes
