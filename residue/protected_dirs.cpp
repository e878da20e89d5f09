#include "residue/protected_dirs.h"

#include "base/path.h"
#include "base/text.h"
#include "residue/names.h"

namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

// "\\?\C:\x", "\\.\C:", "//?/..." name files past the usual path rules; read as text
// they look like a share "\\?\C:" and would slip past every comparison below.
bool isDeviceNamespace(std::string_view p) {
    return p.size() >= 4 && isSep(p[0]) && isSep(p[1]) && (p[2] == '?' || p[2] == '.') && isSep(p[3]);
}

// Whether `key` equals `dir` or lies above it (both in protectedDirKey form).
bool isSelfOrAbove(const std::string& key, const std::string& dir) {
    return dir == key || (dir.size() > key.size() && dir.starts_with(key) && dir[key.size()] == '\\');
}

}  // namespace

std::string protectedDirKey(std::string_view path) {
    std::string p = cleanPath(path);
    while (!p.empty() && p.back() == '\\') p.pop_back();
    return toLower(p);
}

bool isProtectedDir(std::string_view pathIn, const ProtectedDirs& dirs) {
    const std::string path = trim(pathIn);
    if (isDeviceNamespace(path) || !isAbsolutePath(path)) return true;  // empty is relative too
    if (isGenericDir(path)) return true;
    // A root is its own parent: "C:\", "\\server\share".
    if (parentPath(path) == cleanPath(path)) return true;
    const std::string key = protectedDirKey(path);
    for (const std::string& folder : dirs.folders) {
        if (!isAbsolutePath(folder)) continue;  // a folder the system could not name
        if (isSelfOrAbove(key, protectedDirKey(folder))) return true;
    }
    if (isAbsolutePath(dirs.usersDir)) {
        const std::string users = protectedDirKey(dirs.usersDir);
        if (isSelfOrAbove(key, users)) return true;
        // A profile root: one element below the users folder.
        if (key.size() > users.size() + 1 && key.starts_with(users) && key[users.size()] == '\\' &&
            key.find('\\', users.size() + 1) == std::string::npos)
            return true;
    }
    return false;
}
