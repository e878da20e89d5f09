// The search for what a program left behind: every file below its install folder, the
// keys under its publisher's key that carry its name and, for a force uninstall, the files
// beside its uninstaller and its own registration. Searching never deletes anything; it
// runs on workers and touches no shared state.
#pragma once
#include <string>
#include <string_view>
#include <unordered_set>

#include "inventory/entry.h"
#include "residue/item.h"

// Lower-cased paths of the folders walked and the items listed through one set.
using SeenSet = std::unordered_set<std::string>;

// Install-folder files first (walk order), then the publisher keys (HKCU, HKLM, HKLM(32)).
ResidueList scanResidue(const Entry& entry);
// scanResidue, then the files beside the uninstaller not listed yet, then the registration.
ResidueList scanForceResidue(const Entry& entry);
// Appends every file below one folder, depth first, names in byte order, links listed and
// never entered, until the list holds kResidueLimit items. A protected folder, a relative
// one or one already in the seen set adds nothing.
void addDirResidue(std::string_view folder, ResidueList& items, SeenSet& seen);
// Appends the keys below Software\<publisher> whose names match the program's name.
void scanPublisherRegistry(const Entry& entry, ResidueList& items);
