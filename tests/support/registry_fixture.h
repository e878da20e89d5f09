// Registry fixtures for Windows tests: keys written into the test prefix's real registry
// and removed again when the fixture goes out of scope.
#pragma once
#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "inventory/entry.h"
#include "support/utf16_bytes.h"

namespace regfix {

// One value to write, as its type and the exact bytes to store.
struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// REG_SZ stored the usual way, with its terminating NUL.
inline Value sz(std::string name, std::string_view text) {
    return {std::move(name), REG_SZ, utf16Bytes(utf8ToUtf16(text), true)};
}
inline Value expandSz(std::string name, std::string_view text) {
    return {std::move(name), REG_EXPAND_SZ, utf16Bytes(utf8ToUtf16(text), true)};
}
// String data exactly as given: no terminator unless the text holds one.
inline Value rawString(std::string name, DWORD type, std::u16string_view units) {
    return {std::move(name), type, utf16Bytes(units, false)};
}
inline Value dword(std::string name, std::uint32_t v) {
    return {std::move(name), REG_DWORD,
            {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}};
}
inline Value raw(std::string name, DWORD type, std::vector<std::uint8_t> bytes) {
    return {std::move(name), type, std::move(bytes)};
}

inline HKEY rootHandle(std::uintptr_t root) {
    return reinterpret_cast<HKEY>(
        static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(root))));
}

// Removes root\path (and everything below it) in the given view; true when it is gone.
inline bool deleteKeyTree(std::uintptr_t root, const std::string& path, std::uint32_t view) {
    const std::size_t cut = path.rfind('\\');
    const std::string parentPath = cut == std::string::npos ? std::string() : path.substr(0, cut);
    const std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
    HKEY parent = nullptr;
    LONG rc = RegOpenKeyExW(rootHandle(root), u16(parentPath), 0, KEY_ALL_ACCESS | view, &parent);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    rc = RegDeleteTreeW(parent, u16(leaf));
    RegCloseKey(parent);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// Writes the values into root\path (created if needed, fresh: a copy left behind by an
// earlier, interrupted run is removed first). Returns false when any write fails.
inline bool writeKey(std::uintptr_t root, const std::string& path, std::uint32_t view,
                     const std::vector<Value>& values) {
    deleteKeyTree(root, path, view);
    HKEY key = nullptr;
    if (RegCreateKeyExW(rootHandle(root), u16(path), 0, nullptr, 0, KEY_ALL_ACCESS | view,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const Value& v : values) {
        // The system adds a terminator to string data whose count leaves one out when a NUL
        // happens to follow in memory; non-zero guard bytes keep the stored data exact.
        std::vector<std::uint8_t> guarded = v.data;
        guarded.insert(guarded.end(), {0xFF, 0xFF, 0xFF, 0xFF});
        const BYTE* data = v.data.empty() ? nullptr : guarded.data();
        ok = RegSetValueExW(key, u16(v.name), 0, v.type, data,
                            static_cast<DWORD>(v.data.size())) == ERROR_SUCCESS &&
             ok;
    }
    RegCloseKey(key);
    return ok;
}

// A key that exists for the fixture's lifetime. Move-only; the destructor removes it.
class TempKey {
public:
    TempKey() = default;
    TempKey(std::uintptr_t root, std::uint32_t view, std::string path,
            const std::vector<Value>& values)
        : root_(root), view_(view), path_(std::move(path)) {
        ok_ = writeKey(root_, path_, view_, values);
    }
    TempKey(const TempKey&) = delete;
    TempKey& operator=(const TempKey&) = delete;
    TempKey(TempKey&& o) noexcept
        : root_(o.root_), view_(o.view_), path_(std::move(o.path_)), ok_(o.ok_) {
        o.path_.clear();
    }
    TempKey& operator=(TempKey&& o) noexcept {
        if (this != &o) {
            remove();
            root_ = o.root_;
            view_ = o.view_;
            path_ = std::move(o.path_);
            ok_ = o.ok_;
            o.path_.clear();
        }
        return *this;
    }
    ~TempKey() { remove(); }

    // False when the key or one of its values could not be written.
    bool ok() const { return ok_; }
    std::uintptr_t root() const { return root_; }
    std::uint32_t view() const { return view_; }
    const std::string& path() const { return path_; }
    bool remove() {
        if (path_.empty()) return true;
        const bool gone = deleteKeyTree(root_, path_, view_);
        path_.clear();
        return gone;
    }

private:
    std::uintptr_t root_ = 0;
    std::uint32_t view_ = 0;
    std::string path_;
    bool ok_ = false;
};

// Denies everyone every access to an existing key for the fixture's lifetime, then puts its
// own access list back. The key's owner can always change the list, so the restore works
// even though the key itself can no longer be opened for reading.
class DeniedKey {
public:
    DeniedKey(std::uintptr_t root, std::uint32_t view, std::string path)
        : root_(root), view_(view), path_(std::move(path)) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(rootHandle(root_), u16(path_), 0, READ_CONTROL | WRITE_DAC | view_,
                          &key) != ERROR_SUCCESS)
            return;
        DWORD size = 0;
        RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
        saved_.resize(size);
        PSECURITY_DESCRIPTOR deny = nullptr;
        if (size && RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, saved_.data(), &size) ==
                        ERROR_SUCCESS &&
            ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(D;;KA;;;WD)",
                                                                 SDDL_REVISION_1, &deny, nullptr)) {
            ok_ = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, deny) == ERROR_SUCCESS;
            LocalFree(deny);
        }
        RegCloseKey(key);
    }
    DeniedKey(const DeniedKey&) = delete;
    DeniedKey& operator=(const DeniedKey&) = delete;
    ~DeniedKey() {
        if (!ok_) return;
        HKEY key = nullptr;
        if (RegOpenKeyExW(rootHandle(root_), u16(path_), 0, WRITE_DAC | view_, &key) !=
            ERROR_SUCCESS)
            return;
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, saved_.data());
        RegCloseKey(key);
    }
    bool ok() const { return ok_; }

private:
    std::uintptr_t root_;
    std::uint32_t view_;
    std::string path_;
    std::vector<std::uint8_t> saved_;
    bool ok_ = false;
};

// The key path of an uninstall registration named `subkey`.
inline std::string uninstallKeyPath(std::string_view subkey) {
    return std::string(kUninstallKeyPath) + "\\" + std::string(subkey);
}

// Registers a program for uninstallation under root in the given view, for the lifetime of
// the returned fixture.
inline TempKey registerProgram(std::uintptr_t root, std::uint32_t view, std::string_view subkey,
                               const std::vector<Value>& values) {
    return TempKey(root, view, uninstallKeyPath(subkey), values);
}

}  // namespace regfix
