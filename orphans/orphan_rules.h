// The decisions of the orphan cleanup that work on records and text: which registrations
// have lost their program, and what the user is asked and told. The file system is asked
// through a callable, so both builds test the rule with a table of paths.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "inventory/entry.h"

enum class PathKind { Missing, File, Directory };
// What lies at a path. A path that cannot be examined is Missing.
using PathKindOf = std::function<PathKind(const std::string& path)>;

// A registration whose program is gone: neither its install folder nor its uninstaller
// exists. Windows Installer registrations and ones without an uninstall command never are.
// An uninstaller that belongs to Windows (rundll32, anything under the Windows folder)
// proves nothing about the program, so it counts as gone; but when no install folder is
// recorded, an existing "DisplayIcon" file outside the Windows folder shows the program is
// still installed (per-user programs register exactly this way).
bool isOrphan(const Entry& entry, const PathKindOf& kindOf);

// The confirmation for n orphans: the first eight names, then how many more there are.
std::string orphanQuestion(const EntryList& orphans);

// The status note after the deletion job.
std::string orphanNote(int deleted, int failed, bool cancelled);
