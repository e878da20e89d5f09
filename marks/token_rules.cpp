/*
 * Platform-free rules for the token file. Decryption is passed in as a function, so tokenFromFile
 * runs without DPAPI.
 */
#include "marks/token_rules.h"

#include "base/text.h"

std::string configPathIn(const ConfigDir& dir, std::string_view fileName) {
    const std::string folder = dir.error || dir.dir.empty() ? std::string(".") : dir.dir;
    return folder + "\\" + std::string(fileName);
}

bool isBase64Text(std::string_view s) {
    if (s.empty() || s.size() % 4 != 0) return false;
    std::size_t pad = 0;
    while (pad < 2 && pad < s.size() && s[s.size() - 1 - pad] == '=') ++pad;
    for (std::size_t i = 0; i < s.size() - pad; ++i) {
        const char c = s[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

std::string tokenFromFile(std::string_view content, const Unprotect& unprotect) {
    std::string text = trim(content);
    if (isBase64Text(text)) {
        // Base64-looking text that unprotect rejects falls through and is used as a plain token.
        if (auto plain = unprotect(text)) return trim(*plain);
    }
    return text;
}

std::string tokenFileContent(std::string_view base64) { return std::string(base64) + "\n"; }
