// Folders that are never walked as a program's folder, however a registration names them.
// A registration can name any folder as its install location, and its uninstaller can sit
// anywhere; listing every file below a drive root, a profile or Program Files would offer
// the user's and other programs' files for removal. The decision is plain text work
// (portable); protectedDirs() gathers this machine's and this user's folders through the
// system.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct ProtectedDirs {
    // Each is protected itself, and so is every folder above it (walking one of those
    // would walk it too); folders below it are not. Any form: they are compared by
    // protectedDirKey.
    std::vector<std::string> folders;
    // The folder holding the user profiles (C:\Users): it, every folder above it and every
    // folder directly inside it (each a profile root) are protected.
    std::string usersDir;
};

// The form folders are compared in: cleaned lexically, trailing backslashes removed,
// lower-cased. "C:\Program Files\" -> "c:\program files", "C:\" -> "c:".
std::string protectedDirKey(std::string_view path);

// True when the folder must not be walked: an empty or relative path, a path in the
// device namespace ("\\?\", "\\.\", whose text the comparisons cannot read), a drive or
// share root, isGenericDir, or a folder ProtectedDirs protects.
bool isProtectedDir(std::string_view path, const ProtectedDirs& dirs);

#ifdef _WIN32
// This machine's program, data and profile folders and the current user's known folders
// (Desktop, Documents, AppData, Start Menu, Temp, ...). Folders the system cannot name are
// left out; the rest of the list still holds.
ProtectedDirs protectedDirs();
#endif
