#include "marks/admin_password.h"

#include <optional>
#include <string>

#include "base/sha256.h"

namespace {
constexpr std::size_t kDigestChars = 64;
}  // namespace

bool digestsEqual(std::string_view a, std::string_view b) {
    if (a.size() != kDigestChars || b.size() != kDigestChars) return false;
    unsigned diff = 0;
    for (std::size_t i = 0; i < kDigestChars; ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

bool passwordMatchesDigest(std::string_view password, std::string_view expectedDigest) {
    // digestsEqual refuses an expected digest of any length but 64: a build without a
    // digest has no administrator password, and no text, the empty one included, unlocks it.
    // A failed hash gives no text at all, which equals no digest.
    const std::optional<Sha256Digest> digest = sha256(password);
    return digestsEqual(digest ? toHex(*digest) : std::string(), expectedDigest);
}
