// The administrator password check as plain text work: the SHA-256 digest of the password
// exactly as typed, compared with the configured digest without an early exit, so the
// time a wrong password takes tells nothing about how much of its digest was right.
#pragma once
#include <string_view>

// True only when both are 64 characters and equal; every character is compared whatever
// the earlier ones gave.
bool digestsEqual(std::string_view a, std::string_view b);

// True when the password's digest (lowercase hex) equals the expected one. An expected
// digest that is empty or not 64 lowercase hex characters matches nothing, nor does any
// password whose digest cannot be computed.
bool passwordMatchesDigest(std::string_view password, std::string_view expectedDigest);
