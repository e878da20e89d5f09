/*
 * Hashes the administrator password with argon2id under a fresh random salt, checks a password or
 * a configured hash against it, and makes random tokens and their SHA-256 digests as hex. A
 * failure of randomness or hashing comes back as an empty optional, never as a partial value.
 */
#include "server/password.h"

#include <array>
#include <vector>

#include <argon2.h>
#include <openssl/rand.h>

#include "base/sha256.h"

std::optional<std::string> hashPassword(std::string_view password, ArgonCost cost) {
    std::array<unsigned char, 16> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return std::nullopt;
    constexpr std::size_t kHashLen = 32;
    const std::size_t encodedLen =
        argon2_encodedlen(cost.passes, cost.memoryKiB, cost.lanes, salt.size(), kHashLen, Argon2_id);
    std::vector<char> encoded(encodedLen);
    const int rc = argon2id_hash_encoded(cost.passes, cost.memoryKiB, cost.lanes, password.data(), password.size(),
                                         salt.data(), salt.size(), kHashLen, encoded.data(), encoded.size());
    if (rc != ARGON2_OK) return std::nullopt;
    // argon2id_hash_encoded writes a NUL-terminated string that can be shorter than encodedLen, so
    // the string is taken up to the terminator, not the whole buffer.
    return std::string(encoded.data());
}

bool verifyPassword(const std::string& encoded, std::string_view password) {
    if (!encoded.starts_with("$argon2id$")) return false;
    return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

bool passwordHashUsable(const std::string& encoded) {
    if (!encoded.starts_with("$argon2id$")) return false;
    // Checking the empty password is only a probe: a mismatch still shows the library could parse
    // the hash, while any other code means it could not.
    const int rc = argon2id_verify(encoded.c_str(), "", 0);
    return rc == ARGON2_OK || rc == ARGON2_VERIFY_MISMATCH;
}

std::optional<std::string> newToken() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
    return toHex(bytes.data(), bytes.size());
}

std::optional<std::string> tokenDigest(std::string_view token) {
    const auto d = sha256(token);
    if (!d) return std::nullopt;
    return toHex(*d);
}
