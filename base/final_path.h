// Where a path really lies once the file system has opened it.
#pragma once
#include <string>

// The path as the file system names the file or folder it opens: short names, names Win32
// rewrites (a trailing dot or space) and links on the way resolved, without the "\\?\"
// prefix ("\\?\UNC\server" as "\\server"). Empty when the path cannot be opened or named.
std::string finalPathOf(const std::string& path);
