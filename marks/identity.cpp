#include "marks/identity.h"

#include "base/sha256.h"
#include "base/text.h"

namespace {
// A hash that failed gives no identity at all: any fixed stand-in would be the same for
// every program, and one mark would then mark them all.
std::string shortHash(std::string_view bytes) {
    const auto d = sha256(bytes);
    if (!d) return {};
    return toHex(d->data(), 16);  // 16 bytes = 32 hex characters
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
