#include "inventory/scan.h"

#include <unordered_set>

#include "inventory/install_date.h"
#include "inventory/registry.h"
#include "inventory/scan_rules.h"

namespace {
struct Location {
    std::uintptr_t root;
    std::uint32_t view;
};
// The order decides which copy of a program registered twice is kept.
constexpr Location kLocations[] = {
    {kHiveLocalMachine, kView64},
    {kHiveLocalMachine, kView32},
    {kHiveCurrentUser, kView64},
    {kHiveCurrentUser, kView32},
};
}  // namespace

EntryPtr readEntry(HKEY subkey, std::uintptr_t root, std::uint32_t view, std::string keyPath) {
    // Only REG_DWORD data counts: "SystemComponent" stored as text hides nothing.
    const RegDword systemComponent = regGetDword(subkey, "SystemComponent");
    if (systemComponent.present && systemComponent.value == 1) return nullptr;
    const RegDword noDisplay = regGetDword(subkey, "NoDisplay");
    if (noDisplay.present && noDisplay.value == 1) return nullptr;
    // A child entry is listed through its parent.
    if (!regGetString(subkey, "ParentKeyName").empty()) return nullptr;
    if (isUpdateReleaseType(regGetString(subkey, "ReleaseType"))) return nullptr;
    std::string name = regGetString(subkey, "DisplayName");
    if (name.empty()) return nullptr;

    auto e = std::make_shared<Entry>();
    e->Name = std::move(name);
    e->Publisher = regGetString(subkey, "Publisher");
    e->Version = regGetString(subkey, "DisplayVersion");
    e->InstallDateRaw = regGetString(subkey, "InstallDate");
    e->InstallLocation = regGetString(subkey, "InstallLocation");
    e->UninstallString = regGetString(subkey, "UninstallString");
    e->QuietUninstall = regGetString(subkey, "QuietUninstallString");
    e->DisplayIcon = regGetString(subkey, "DisplayIcon");
    e->KeyPath = std::move(keyPath);
    e->Hive = root;
    e->Wow64 = view;
    e->IconIndex = -1;
    const RegDword size = regGetDword(subkey, "EstimatedSize");
    if (size.present) e->SizeKB = size.value;
    e->InstallDate = formatInstallDate(e->InstallDateRaw);
    e->IsMsiexec = isMsiexecCommand(e->UninstallString);
    return e;
}

EntryList scanAll() {
    EntryList entries;
    std::unordered_set<std::string> seen;
    const std::string prefix = std::string(kUninstallKeyPath) + "\\";
    for (const Location& loc : kLocations) {
        const RegOpenResult uninstallKey = regOpen(loc.root, kUninstallKeyPath, loc.view);
        if (!uninstallKey.ok()) continue;
        for (const std::string& name : regEnumKeys(uninstallKey.key.get())) {
            std::string keyPath = prefix + name;
            EntryPtr e;
            {
                // Opened below the uninstall key: the same key as root + keyPath, found
                // about a quarter faster under Wine, where every path walk is a server call.
                const RegOpenResult subkey = regOpenSub(uninstallKey.key.get(), name, loc.view);
                if (!subkey.ok()) continue;  // gone since the enumeration, or not ours to read
                e = readEntry(subkey.key.get(), loc.root, loc.view, std::move(keyPath));
            }
            if (!e) continue;
            if (seen.insert(dedupKey(e->Name, e->Version)).second) entries.push_back(std::move(e));
        }
    }
    return entries;
}
