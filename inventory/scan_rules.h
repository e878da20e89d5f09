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
