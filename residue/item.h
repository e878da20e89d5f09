// One leftover of a program: a file to move to the Recycle Bin or a registry key to delete.
// Items are made by the residue scan, shared by pointer afterwards and never changed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::int64_t kindFile = 0;    // a file or a link: to the Recycle Bin
inline constexpr std::int64_t kindRegKey = 1;  // a registry key with everything below it

struct ResidueItem {
    std::int64_t Kind = kindFile;
    std::string Path;         // full path of a file; key path below Hive for a key
    std::uintptr_t Hive = 0;  // kHiveCurrentUser or kHiveLocalMachine; 0 for files
    std::uint32_t Wow64 = 0;  // kView64 or kView32 for keys; 0 for files
    std::string Display;      // the review dialog's line
};

using ResidueItemPtr = std::shared_ptr<const ResidueItem>;
using ResidueList = std::vector<ResidueItemPtr>;

// A list never takes a file item once it holds this many items (all kinds counted).
inline constexpr std::size_t kResidueLimit = 200;

// "文件  " + path.
std::string fileDisplay(std::string_view path);
// "注册表  " + label + "\" + key path; label is "HKCU", "HKLM" or "HKLM(32)".
std::string keyDisplay(std::string_view rootLabel, std::string_view keyPath);
// "注册表  HKCU\<path>（卸载登记项）" for the current user's hive, HKLM for any other.
std::string registrationDisplay(std::uintptr_t hive, std::string_view keyPath);

ResidueItemPtr makeFileItem(std::string path);
ResidueItemPtr makeKeyItem(std::string_view rootLabel, std::uintptr_t hive, std::uint32_t view,
                           std::string keyPath);
ResidueItemPtr makeRegistrationItem(std::uintptr_t hive, std::uint32_t view, std::string keyPath);
