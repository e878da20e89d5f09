// Folders that are never walked as a program's folder, however a registration names them.
// The decision is plain text work (portable); protectedDirs() gathers this machine's and
// this user's folders through the system.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct ProtectedDirs {
    // Cleaned, lower-cased, no trailing backslash: each is protected itself, its
    // subfolders are not.
    std::vector<std::string> folders;
    // The folder holding the user profiles (C:\Users), same form: it and every folder
    // directly inside it (each a profile root) are protected.
    std::string usersDir;
};

// The install folder a registration's InstallLocation names: environment variables
// expanded, white space trimmed, and one pair of surrounding double quotes removed.
std::string installFolderOf(std::string_view installLocation);

// True when the folder must not be walked: isGenericDir, a relative path, a drive or
// share root, or one of the protected folders.
bool isProtectedDir(std::string_view path, const ProtectedDirs& dirs);

#ifdef _WIN32
// This machine's program, data and profile folders and the current user's known folders.
ProtectedDirs protectedDirs();
#endif
