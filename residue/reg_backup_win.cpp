#include "residue/reg_backup.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/handles.h"
#include "base/text.h"
#include "inventory/entry.h"
#include "inventory/registry.h"
#include "residue/reg_file.h"

namespace {

using FileHandle = Owned<HANDLE, handles_detail::closeHandle, invalidHandle>;

// A key or value name as UTF-8, or nullopt when the file could not give it back exactly:
// a name that does not survive the trip through UTF-8 (a lone surrogate, an embedded NUL)
// or that holds a line break. Such a key is left alone rather than restored differently.
std::optional<std::string> exactName(const wchar_t* p, DWORD n) {
    std::string name = fromWide(p, n);
    const std::u16string back = utf8ToUtf16(name);
    if (back.size() != n || !std::equal(back.begin(), back.end(), reinterpret_cast<const char16_t*>(p)))
        return std::nullopt;
    if (!regNameWritable(name)) return std::nullopt;
    return name;
}

struct KeyInfo {
    DWORD maxSubKeyLen = 0;
    DWORD maxValueNameLen = 0;
    DWORD maxValueLen = 0;
};

bool queryInfo(HKEY key, KeyInfo& info) {
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &info.maxSubKeyLen, nullptr,
                            nullptr, &info.maxValueNameLen, &info.maxValueLen, nullptr,
                            nullptr) == ERROR_SUCCESS;
}

// Reads every value of one key, in enumeration order. False when any of them cannot be
// read completely.
bool readValues(HKEY key, std::vector<RegFileValue>& out) {
    KeyInfo info;
    if (!queryInfo(key, info)) return false;
    for (DWORD index = 0;;) {
        std::vector<wchar_t> name(std::size_t{info.maxValueNameLen} + 1);
        // Never offer a null buffer: the call would then report a size instead of data.
        std::vector<BYTE> data(std::max<DWORD>(info.maxValueLen, 1));
        DWORD nameLen = static_cast<DWORD>(name.size());
        DWORD dataLen = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        const LONG rc = RegEnumValueW(key, index, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
        if (rc == ERROR_NO_MORE_ITEMS) return true;
        if (rc == ERROR_MORE_DATA) {
            // The value grew since the sizes were asked: ask again and read it again.
            KeyInfo grown;
            if (!queryInfo(key, grown) || (grown.maxValueLen <= info.maxValueLen &&
                                           grown.maxValueNameLen <= info.maxValueNameLen))
                return false;
            info = grown;
            continue;
        }
        if (rc != ERROR_SUCCESS) return false;
        std::optional<std::string> exact = exactName(name.data(), nameLen);
        if (!exact) return false;
        out.push_back({std::move(*exact), type, std::vector<std::uint8_t>(data.begin(), data.begin() + dataLen)});
        ++index;
    }
}

// Names of the direct subkeys, in enumeration order; false on any failure.
bool readSubKeyNames(HKEY key, std::vector<std::string>& out) {
    KeyInfo info;
    if (!queryInfo(key, info)) return false;
    // Key names hold at most 255 units.
    std::vector<wchar_t> name(std::max<DWORD>(info.maxSubKeyLen, 255) + 1);
    for (DWORD index = 0;; ++index) {
        DWORD len = static_cast<DWORD>(name.size());
        const LONG rc = RegEnumKeyExW(key, index, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return true;
        if (rc != ERROR_SUCCESS) return false;
        std::optional<std::string> exact = exactName(name.data(), len);
        if (!exact) return false;
        out.push_back(std::move(*exact));
    }
}

// Appends the key and everything below it, parents before children. False as soon as any
// part of the tree cannot be read: a backup that misses a part must not allow a delete.
bool dumpTree(HKEY key, const std::string& path, std::uint32_t view, std::vector<RegFileKey>& out) {
    RegFileKey k;
    k.path = path;
    if (!readValues(key, k.values)) return false;
    std::vector<std::string> subKeys;
    if (!readSubKeyNames(key, subKeys)) return false;
    out.push_back(std::move(k));
    for (const std::string& name : subKeys) {
        RegOpenResult sub = regOpenSub(key, name, view);
        if (!sub.ok()) return false;
        if (!dumpTree(sub.key.get(), path + "\\" + name, view, out)) return false;
    }
    return true;
}

// The name the system itself gives an open key ("\REGISTRY\MACHINE\Software\..."), which
// shows where a key of the 32-bit view really lives. Empty when it cannot be asked.
std::string kernelKeyName(HKEY key) {
    using NtQueryKeyFn = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    constexpr int kKeyNameInformation = 3;
    static const auto query = reinterpret_cast<NtQueryKeyFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
    if (!query) return {};
    std::vector<std::uint8_t> buf(1024);
    for (int tries = 0; tries < 3; ++tries) {
        ULONG needed = 0;
        const LONG status = query(key, kKeyNameInformation, buf.data(), static_cast<ULONG>(buf.size()), &needed);
        if (status == 0) {
            ULONG bytes = 0;
            std::memcpy(&bytes, buf.data(), sizeof bytes);
            if (bytes > buf.size() - sizeof(ULONG)) return {};
            return fromWide(reinterpret_cast<const wchar_t*>(buf.data() + sizeof(ULONG)), bytes / sizeof(wchar_t));
        }
        // STATUS_BUFFER_OVERFLOW, STATUS_BUFFER_TOO_SMALL: try again with the size asked for.
        if ((status != static_cast<LONG>(0x80000005) && status != static_cast<LONG>(0xC0000023)) ||
            needed <= buf.size())
            return {};
        buf.resize(needed);
    }
    return {};
}

// The path written between the brackets for a key: under HKEY_LOCAL_MACHINE the real
// path of the key, so that a key of the 32-bit view goes back into that view on import.
std::optional<std::string> filePathOf(HKEY key, const RegKeyRef& ref) {
    const std::string root = regRootName(ref.root);
    if (root.empty() || ref.path.empty() || !regNameWritable(ref.path)) return std::nullopt;
    if (ref.root != kHiveLocalMachine) return root + "\\" + ref.path;
    if (std::optional<std::string> real = machinePathFromKernelName(kernelKeyName(key)); real && !real->empty())
        return root + "\\" + *real;
    return root + "\\" + (ref.view == kView32 ? wow64RealPath(ref.path) : ref.path);
}

bool isFolder(const std::string& path) {
    const DWORD attrs = GetFileAttributesW(u16(path));
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool ensureFolder(const std::string& path) {
    CreateDirectoryW(u16(path), nullptr);
    return isFolder(path);
}

bool writeAll(HANDLE file, const std::vector<std::uint8_t>& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - off, 1 << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + off, chunk, &written, nullptr) || written == 0) return false;
        off += written;
    }
    return FlushFileBuffers(file) != 0;
}

// Reads the file back: only what is really on disk counts as a backup.
bool readsBack(HANDLE file, const std::vector<std::uint8_t>& bytes) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || static_cast<std::uint64_t>(size.QuadPart) != bytes.size()) return false;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    std::vector<std::uint8_t> got(bytes.size());
    std::size_t off = 0;
    while (off < got.size()) {
        DWORD read = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(got.size() - off, 1 << 20));
        if (!ReadFile(file, got.data() + off, chunk, &read, nullptr) || read == 0) return false;
        off += read;
    }
    return got == bytes;
}

// Writes the bytes into a new file of the backup folder, never over an existing one.
// Returns the file's path, or "" when nothing usable was written.
std::string writeBackupFile(const std::vector<std::uint8_t>& bytes, std::string_view program) {
    const std::string folder = backupFolder();
    if (folder.empty() || !ensureFolder(folder.substr(0, folder.rfind('\\'))) || !ensureFolder(folder))
        return {};
    SYSTEMTIME t{};
    GetLocalTime(&t);
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string path = folder + "\\" +
                                 backupFileName(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                                                t.wSecond, program, attempt);
        FileHandle file(CreateFileW(u16(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
            return {};
        }
        const bool ok = writeAll(file.get(), bytes) && readsBack(file.get(), bytes);
        file.reset();
        if (ok) return path;
        DeleteFileW(u16(path));
        return {};
    }
    return {};
}

}  // namespace

std::string backupFolder() {
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf)) || !buf[0])
        return {};
    return fromWide(buf) + "\\Quillmore\\backup";
}

RegBackup backupRegKeys(const std::vector<RegKeyRef>& keys, std::string_view program) {
    RegBackup result;
    result.saved.assign(keys.size(), false);
    std::vector<RegFileKey> blocks;
    std::vector<bool> inFile(keys.size(), false);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const RegKeyRef& ref = keys[i];
        RegOpenResult opened = regOpen(ref.root, ref.path, ref.view);
        if (!opened.ok()) continue;
        const std::optional<std::string> path = filePathOf(opened.key.get(), ref);
        if (!path) continue;
        std::vector<RegFileKey> tree;
        if (!dumpTree(opened.key.get(), *path, ref.view, tree)) continue;
        blocks.insert(blocks.end(), std::make_move_iterator(tree.begin()), std::make_move_iterator(tree.end()));
        inFile[i] = true;
    }
    if (blocks.empty()) return result;
    result.file = writeBackupFile(regFileBytes(regFileText(blocks)), program);
    if (!result.file.empty()) result.saved = inFile;
    return result;
}
