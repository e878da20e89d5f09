#include <windows.h>
#include <bcrypt.h>

#include "base/sha256.h"

namespace {
// The algorithm provider is opened once for the process and shared by all threads:
// BCrypt provider handles may be used concurrently. BCryptHash would be shorter but does
// not exist before Windows 10, and Quillmore runs on Windows 7.
BCRYPT_ALG_HANDLE provider() {
    static const BCRYPT_ALG_HANDLE h = [] {
        BCRYPT_ALG_HANDLE alg = nullptr;
        if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) alg = nullptr;
        return alg;
    }();
    return h;
}
}  // namespace

Sha256Digest sha256(std::string_view data) {
    Sha256Digest out{};
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!provider() || BCryptCreateHash(provider(), &hash, nullptr, 0, nullptr, 0, 0) != 0) return out;
    BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), static_cast<ULONG>(data.size()), 0);
    BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0);
    BCryptDestroyHash(hash);
    return out;
}
