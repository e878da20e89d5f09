/*
 * Computes SHA-256 and HMAC-SHA-256 with OpenSSL's one-shot calls. It returns no digest when a
 * call fails, when a call reports a length other than 32, or while the test switch is set.
 */
#include <atomic>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/sha256.h"

namespace {
// Atomic, since the switch is read by every hashing thread.
std::atomic<bool> failAll{false};
}

void failHashingForTest(bool fail) { failAll = fail; }

std::optional<Sha256Digest> sha256(std::string_view data) {
    if (failAll) return std::nullopt;
    Sha256Digest out{};
    // Receives the length written, which must equal the 32-byte digest.
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr) != 1 || n != out.size())
        return std::nullopt;
    return out;
}

std::optional<Sha256Digest> hmacSha256(std::string_view key, std::string_view data) {
    if (failAll) return std::nullopt;
    Sha256Digest out{};
    unsigned int n = 0;
    // HMAC() with an empty key needs a non-null pointer.
    static const unsigned char kNoKey = 0;
    const void* k = key.empty() ? static_cast<const void*>(&kNoKey) : key.data();
    if (!HMAC(EVP_sha256(), k, static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &n) ||
        n != out.size())
        return std::nullopt;
    return out;
}
