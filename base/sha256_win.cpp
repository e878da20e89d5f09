#include <windows.h>
#include <bcrypt.h>

#include <atomic>

#include "base/sha256.h"

namespace {
std::atomic<bool> failAll{false};

// Each algorithm provider is opened once for the process and shared by all threads:
// BCrypt provider handles may be used concurrently. BCryptHash would be shorter but does
// not exist before Windows 10, and Quillmore runs on Windows 7.
BCRYPT_ALG_HANDLE openProvider(ULONG flags) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, flags) != 0) alg = nullptr;
    return alg;
}
BCRYPT_ALG_HANDLE hashProvider() {
    static const BCRYPT_ALG_HANDLE h = openProvider(0);
    return h;
}
BCRYPT_ALG_HANDLE hmacProvider() {
    static const BCRYPT_ALG_HANDLE h = openProvider(BCRYPT_ALG_HANDLE_HMAC_FLAG);
    return h;
}

std::optional<Sha256Digest> digest(BCRYPT_ALG_HANDLE alg, std::string_view key, std::string_view data) {
    if (failAll || !alg) return std::nullopt;
    BCRYPT_HASH_HANDLE hash = nullptr;
    auto bytes = [](std::string_view s) { return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())); };
    if (BCryptCreateHash(alg, &hash, nullptr, 0, key.empty() ? nullptr : bytes(key),
                         static_cast<ULONG>(key.size()), 0) != 0)
        return std::nullopt;
    Sha256Digest out{};
    const bool ok = BCryptHashData(hash, bytes(data), static_cast<ULONG>(data.size()), 0) == 0 &&
                    BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0) == 0;
    BCryptDestroyHash(hash);
    if (!ok) return std::nullopt;
    return out;
}
}  // namespace

void failHashingForTest(bool fail) { failAll = fail; }

std::optional<Sha256Digest> sha256(std::string_view data) { return digest(hashProvider(), {}, data); }

std::optional<Sha256Digest> hmacSha256(std::string_view key, std::string_view data) {
    return digest(hmacProvider(), key, data);
}
