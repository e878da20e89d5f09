// Junk-mark identities: short hashes of a program's normalised name and publisher.
#pragma once
#include <string>
#include <string_view>

// The text trimmed of Unicode white space at both ends and lower-cased (simple mapping).
std::string normalizeForIdent(std::string_view s);
// Both identity functions return the empty string when hashing fails; an empty identity
// is never a key of the mark set and never matches one.
// First 32 hex characters of SHA-256(N(publisher) 0x1F N(name)).
std::string identOf(std::string_view name, std::string_view publisher);
// First 32 hex characters of SHA-256(N(name)).
std::string nameIdent(std::string_view name);
