// Writing JSON strings by hand, for request bodies whose exact bytes matter.
#pragma once
#include <string>
#include <string_view>

// The UTF-8 text as one JSON string: in double quotes; quote and backslash escaped;
// \b \f \n \r \t for those five; every other control character, U+007F and every
// character that is not printable (U+00A0, U+200B, U+3000, unassigned code points...) as
// \u and four lowercase hex digits, a surrogate pair above U+FFFF; printable characters,
// Chinese included, as they come. Bytes that are not UTF-8 are written as U+FFFD.
std::string jsonQuote(std::string_view text);
