// Finding and deleting registrations whose program is gone.
#pragma once
#include <string>

#include "base/channel.h"
#include "inventory/entry.h"
#include "orphans/orphan_rules.h"

// The orphan worker's list, in the order of the list it looked at; one per msgOrphansDone.
extern OneSlot<EntryList> orphanCh;

// What lies at a path on this machine; Missing when it cannot be examined.
PathKind pathKindOf(const std::string& path);
// isOrphan against the real file system.
bool isOrphan(const Entry& entry);

// The menu command: starts the search for invalid registrations on a worker.
void scanOrphans();
// Takes the orphan scan's list off its channel, confirms and deletes.
void onOrphansDone();
