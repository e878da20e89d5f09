// SHA-256 through the platform: BCrypt on Windows, OpenSSL on Linux.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view data);
// Lowercase hexadecimal, high nibble first.
std::string toHex(const std::uint8_t* data, std::size_t n);
