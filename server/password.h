// The administrator password and the tokens it buys: argon2id for the password (only its
// encoded hash is configured), 256 random bits for a token (only its SHA-256 is stored).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ArgonCost {
    std::uint32_t passes = 2;
    std::uint32_t memoryKiB = 19 * 1024;
    std::uint32_t lanes = 1;
};

// "$argon2id$v=19$m=...,t=...,p=...$salt$hash" with a random 16-byte salt; empty on failure.
std::optional<std::string> hashPassword(std::string_view password, ArgonCost cost = {});
// True only when encoded is an argon2id hash of password.
bool verifyPassword(const std::string& encoded, std::string_view password);
// True when encoded is an argon2id hash the library can check against (any password).
bool passwordHashUsable(const std::string& encoded);

// 64 lowercase hex characters from 32 bytes of the system's random generator; empty when the
// generator fails.
std::optional<std::string> newToken();
// SHA-256 of the token as 64 lowercase hex characters: the only form a token is stored in.
std::optional<std::string> tokenDigest(std::string_view token);
