#include "inventory/scan_rules.h"

#include "base/env.h"
#include "base/text.h"

std::string dedupKey(std::string_view name, std::string_view version) {
    std::string key = toLower(name);
    key += '|';
    key += toLower(version);
    return key;
}

bool isUpdateReleaseType(std::string_view releaseType) {
    // Full Unicode lower-casing rather than an ASCII comparison: a few letters outside
    // ASCII (the Kelvin sign, dotted capital I) lower-case into ASCII ones.
    const std::string lower = toLower(releaseType);
    for (const char* word : {"update", "hotfix", "security", "rollup"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

bool isMsiexecCommand(std::string_view uninstallString) {
    return toLower(uninstallString).find("msiexec") != std::string::npos;
}

std::string installFolderOf(std::string_view installLocation) {
    std::string folder = trim(expandEnv(installLocation));
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
        folder = trim(std::string_view(folder).substr(1, folder.size() - 2));
    return folder;
}
