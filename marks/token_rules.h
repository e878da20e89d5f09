// The token file's portable rules: where it lives when the profile folder is unknown, how
// its content is told apart (protected base64 or a plain token), what is written.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "marks/token_store.h"

inline constexpr const char* kTokenFileName = "qlmr-token.txt";

// The folder, a backslash and the name; "." stands in for a folder that failed or is empty.
std::string configPathIn(const ConfigDir& dir, std::string_view fileName);
// Standard base64 (RFC 4648 section 4) and nothing else: the alphabet, a length that is a
// multiple of four, at most two "=" and only at the end. No white space, no line breaks.
bool isBase64Text(std::string_view s);
// The token a file's content gives. The content is trimmed; when that is base64 and
// unprotect (given the base64 text) accepts it, the token is the unprotected text
// trimmed, otherwise the trimmed content itself is the token (a plain token file).
using Unprotect = std::function<std::optional<std::string>(std::string_view base64)>;
std::string tokenFromFile(std::string_view content, const Unprotect& unprotect);
// What saveToken writes: the protected token's base64 and a line feed.
std::string tokenFileContent(std::string_view base64);
