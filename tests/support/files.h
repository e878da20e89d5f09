// File-system helpers for tests that build folders of their own.
#pragma once
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "base/handles.h"
#include "base/text.h"

// A file's whole content (empty when it cannot be read), and a file replaced by `content`.
inline std::string readWholeFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
inline void writeWholeFile(const std::string& path, std::string_view content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

inline bool fileExists(const std::string& path) {
    const DWORD a = GetFileAttributesW(u16(path));
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool dirExists(const std::string& path) {
    const DWORD a = GetFileAttributesW(u16(path));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Removes a folder with everything in it (read-only files included).
inline void removeTree(const std::string& path) {
    WIN32_FIND_DATAW fd;
    FindHandle find(FindFirstFileW(u16(path + "\\*"), &fd));
    if (find) {
        do {
            const std::string name = fromWide(fd.cFileName);
            if (name == "." || name == "..") continue;
            const std::string child = path + "\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(child);
            } else {
                SetFileAttributesW(u16(child), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(u16(child));
            }
        } while (FindNextFileW(find.get(), &fd));
    }
    find.reset();
    RemoveDirectoryW(u16(path));
}

// The system's temporary folder, without a separator at the end.
inline std::string tempFolder() {
    wchar_t buf[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    std::string p = fromWide(buf, n);
    while (!p.empty() && p.back() == '\\') p.pop_back();
    return p;
}

// A folder of the test's own, made empty when it starts and removed with all it holds when
// it ends. `made()` says whether it could be created.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string path) : path_(std::move(path)) {
        removeTree(path_);
        made_ = CreateDirectoryW(u16(path_), nullptr) != FALSE;
    }
    ~ScratchFolder() { removeTree(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    bool made() const { return made_; }

private:
    std::string path_;
    bool made_ = false;
};
