// SHA-256 and HMAC-SHA-256 through the platform: BCrypt on Windows, OpenSSL on Linux.
// Both can fail (a provider that will not open, a call refused); a failure is reported as
// no digest, never as some fixed value that callers could mistake for a real one.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using Sha256Digest = std::array<std::uint8_t, 32>;

std::optional<Sha256Digest> sha256(std::string_view data);
std::optional<Sha256Digest> hmacSha256(std::string_view key, std::string_view data);
// Lowercase hexadecimal, high nibble first.
std::string toHex(const std::uint8_t* data, std::size_t n);
inline std::string toHex(const Sha256Digest& d) { return toHex(d.data(), d.size()); }

// Tests only: while set, every hash in this process fails as a refused platform call would.
void failHashingForTest(bool fail);
