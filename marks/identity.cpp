#include "marks/identity.h"

#include "base/sha256.h"
#include "base/text.h"

namespace {
std::string shortHash(std::string_view bytes) {
    const Sha256Digest d = sha256(bytes);
    return toHex(d.data(), 16);  // 16 bytes = 32 hex characters
}
}  // namespace

std::string normalizeForIdent(std::string_view s) { return toLower(trim(s)); }

std::string identOf(std::string_view name, std::string_view publisher) {
    std::string bytes = normalizeForIdent(publisher);
    bytes += '\x1F';
    bytes += normalizeForIdent(name);
    return shortHash(bytes);
}

std::string nameIdent(std::string_view name) { return shortHash(normalizeForIdent(name)); }
