// Backups of registry keys before they are deleted for good: one .reg file per removal
// run, in the text format regedit imports, under %LOCALAPPDATA%\Quillmore\backup.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RegKeyRef {
    std::uintptr_t root = 0;  // kHiveCurrentUser or kHiveLocalMachine
    std::string path;         // below the root, no leading backslash
    std::uint32_t view = 0;   // kView64 or kView32
};

struct RegBackup {
    std::string file;         // the .reg file written; empty when none was
    std::vector<bool> saved;  // per key: it is in the file with its whole subtree
};

// Writes every key that can be read, with all its subkeys and values, into one new file
// named with the date, time and program. A key that is missing or unreadable is not
// saved; when the file cannot be written, no key is saved. Delete only saved keys.
RegBackup backupRegKeys(const std::vector<RegKeyRef>& keys, std::string_view program);

// %LOCALAPPDATA%\Quillmore\backup (not created here).
std::string backupFolder();
