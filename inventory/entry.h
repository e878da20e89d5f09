// One installed program as registered for uninstallation, and where such registrations live.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Predefined root keys as the pointer-sized numbers the registry layer takes; regOpen turns
// them back into the handles the system expects.
inline constexpr std::uintptr_t kHiveCurrentUser = 0x80000001;   // HKEY_CURRENT_USER
inline constexpr std::uintptr_t kHiveLocalMachine = 0x80000002;  // HKEY_LOCAL_MACHINE
// Registry view flags, passed unchanged to every open of a location.
inline constexpr std::uint32_t kView64 = 0x100;  // KEY_WOW64_64KEY
inline constexpr std::uint32_t kView32 = 0x200;  // KEY_WOW64_32KEY

// The key below which every program registers its uninstaller, one subkey per program.
inline constexpr const char* kUninstallKeyPath =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct Entry {
    std::string Name;             // "DisplayName", never empty
    std::string Publisher;        // "Publisher"
    std::string Version;          // "DisplayVersion"
    std::string InstallDateRaw;   // "InstallDate" as stored (trimmed); the date sort uses it
    std::string InstallDate;      // InstallDateRaw for display, empty when not a valid date
    std::uint32_t SizeKB = 0;     // "EstimatedSize" (REG_DWORD, KiB); 0 when absent
    std::string InstallLocation;  // "InstallLocation"
    std::string UninstallString;  // "UninstallString": the command every uninstall runs
    std::string QuietUninstall;   // "QuietUninstallString": recorded, never run
    std::string DisplayIcon;      // "DisplayIcon": icon file, optionally ",index"
    std::string KeyPath;          // registration key below Hive, no leading backslash
    std::uintptr_t Hive = 0;      // kHiveLocalMachine or kHiveCurrentUser
    std::uint32_t Wow64 = 0;      // kView64 or kView32
    bool IsMsiexec = false;       // a Windows Installer registration
    int IconIndex = -1;           // image-list index; set on the UI thread after the scan
    // The junk-mark identities of Name and Publisher, worked out once by the scan worker so
    // that sorting and drawing never hash; empty when they were not computed.
    std::string Ident;
    std::string NameIdent;
};

// Scan results are shared by the window's lists and by the workers acting on them; a record
// never changes after the scan except IconIndex, which only the UI thread writes.
using EntryPtr = std::shared_ptr<Entry>;
using EntryList = std::vector<EntryPtr>;
