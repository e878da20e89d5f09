#include "uninstall/command.h"

#include "base/env.h"
#include "base/text.h"

namespace {

// The first ".exe" in any letter case. Compared byte by byte with ASCII folding: the
// needle is ASCII and UTF-8 continuation bytes never look like ASCII, so the index is an
// index into the original text (a Unicode lower-cased copy can change byte lengths).
std::size_t findExe(std::string_view s) {
    for (std::size_t i = 0; i + 4 <= s.size(); ++i)
        if (s[i] == '.' && endsWithNoCase(s.substr(i, 4), ".exe")) return i;
    return std::string_view::npos;
}

}  // namespace

std::string extractGUID(std::string_view text) {
    const std::size_t open = text.find('{');
    if (open == std::string_view::npos) return {};
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) return {};
    return std::string(text.substr(open, close - open + 1));
}

CommandParts splitCommand(std::string_view command) {
    const std::string cmd = trim(expandEnv(command));
    if (cmd.empty()) return {};

    if (toLower(cmd).find("msiexec") != std::string::npos) {
        const std::string guid = extractGUID(cmd);
        if (!guid.empty()) return {"msiexec.exe", "/X" + guid};
    }

    if (cmd[0] == '"') {
        const std::size_t close = cmd.find('"', 1);
        if (close != std::string::npos)
            return {cmd.substr(1, close - 1), trim(std::string_view(cmd).substr(close + 1))};
    }

    const std::size_t exe = findExe(cmd);
    if (exe != std::string::npos && exe > 0)
        return {cmd.substr(0, exe + 4), trim(std::string_view(cmd).substr(exe + 4))};

    const std::size_t space = cmd.find(' ', 1);
    if (space != std::string::npos)
        return {cmd.substr(0, space), trim(std::string_view(cmd).substr(space + 1))};

    return {cmd, {}};
}
