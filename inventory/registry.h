// A thin, stateless layer over the registry: every key is opened read-only in an explicit
// view, every failure is a value, and missing or unreadable data reads as empty or absent.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/handles.h"
#include "inventory/entry.h"

// The result of regOpen: an open key, or a null key and the Win32 error code.
struct RegOpenResult {
    KeyHandle key;
    LONG error = ERROR_SUCCESS;
    bool ok() const { return error == ERROR_SUCCESS; }
};

// Opens root\path with KEY_READ in the given view (kView64 or kView32). The root is a
// predefined key (kHiveLocalMachine, kHiveCurrentUser) or an open key handle as a number.
// A path holding a NUL character fails with ERROR_INVALID_PARAMETER: handed to the system
// as "no path" it would open the root itself.
RegOpenResult regOpen(std::uintptr_t root, std::string_view path, std::uint32_t view);

// Names of the direct subkeys in enumeration order. Enumeration stops at the first failure
// and what was collected so far is returned: an unreadable key gives an empty or partial list.
// Opens a direct subkey of an open key, with the same access and view as regOpen. The key
// is the one regOpen(root, parentPath + "\\" + name, view) opens; the registry only has
// less of the path to walk.
RegOpenResult regOpenSub(HKEY parent, std::string_view name, std::uint32_t view);

std::vector<std::string> regEnumKeys(HKEY key);

struct RegRaw {
    DWORD type = REG_NONE;
    // The data followed by two zero bytes, so string data always ends in a UTF-16 NUL.
    std::vector<std::uint8_t> data;
    bool present = false;
};
// A value that is missing, empty or unreadable is absent. A name holding a NUL character
// reads as absent rather than as the key's default value.
RegRaw regGetRaw(HKEY key, std::string_view name);

// REG_SZ or REG_EXPAND_SZ data up to its first NUL, REG_EXPAND_SZ expanded with expandEnv,
// trimmed of white space at both ends. Every other type and every absent value read as "".
std::string regGetString(HKEY key, std::string_view name);

struct RegDword {
    std::uint32_t value = 0;
    bool present = false;
};
// Present only for REG_DWORD data of at least 2 bytes; missing high bytes read as zero.
RegDword regGetDword(HKEY key, std::string_view name);

// Whether the entry's registration key can still be opened. A key that is gone and one that
// may not be opened both answer false.
bool keyExists(const Entry& entry);
