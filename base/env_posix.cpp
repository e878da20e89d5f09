// The Linux build follows ExpandEnvironmentStringsW's rules so that code which expands
// commands and paths is tested the same way on both sides.
#include <cstdlib>

#include "base/env.h"
#include "base/text.h"

std::string getEnv(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    return v ? std::string(v) : std::string();
}

std::string expandEnv(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    // The Windows call takes at most 32766 UTF-16 units of text.
    if (utf8ToUtf16(text).size() > 32766) return std::string(text);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('%', i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const char* v = name.empty() ? nullptr : std::getenv(std::string(name).c_str());
        if (v) {
            out.append(v);
            i = close + 1;
        } else {
            // An unknown name stays as written; its closing "%" may open the next name.
            out.append(text.substr(open, close - open));
            i = close;
        }
    }
    // The Windows call counts the terminating NUL in 2048 UTF-16 units.
    if (utf8ToUtf16(out).size() + 1 > 2048) return std::string(text);
    return out;
}
