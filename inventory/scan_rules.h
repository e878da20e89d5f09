// The decisions of the inventory scan that work on text alone, so that both builds test them.
#pragma once
#include <string>
#include <string_view>

// Two registrations are the same program when their names and versions are equal ignoring
// letter case (Unicode simple lower-case mapping).
std::string dedupKey(std::string_view name, std::string_view version);

// A "ReleaseType" that marks an update rather than a program: its lower-cased form contains
// "update", "hotfix", "security" or "rollup".
bool isUpdateReleaseType(std::string_view releaseType);

// An uninstall command that goes through Windows Installer: its lower-cased form contains
// "msiexec".
bool isMsiexecCommand(std::string_view uninstallString);

// The folder a registration's "InstallLocation" names: environment variables expanded,
// white space trimmed, and one pair of surrounding double quotes removed (many installers
// write the folder quoted, which no file call accepts), then trimmed again. The icon search
// and the residue scan both read the install folder through this.
//   "  \"%ProgramFiles%\Vendor\"  " -> "C:\Program Files\Vendor\"
std::string installFolderOf(std::string_view installLocation);
