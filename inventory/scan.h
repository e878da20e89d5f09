// The inventory scan: every uninstall registration of the machine and of the current user,
// in both registry views, as one Entry per program.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "inventory/entry.h"

// Reads HKLM 64-bit, HKLM 32-bit, HKCU 64-bit and HKCU 32-bit, in that order, each in
// enumeration order, and keeps the first registration of every name and version (ignoring
// letter case). Never fails: whatever cannot be read is skipped.
EntryList scanAll();

// One registration key, or null when it is a system component, hidden, a child entry, an
// update, or has no display name.
EntryPtr readEntry(HKEY subkey, std::uintptr_t root, std::uint32_t view, std::string keyPath);
