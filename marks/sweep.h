// The administrator's sweep: uninstalls, one after another, every installed program that
// is marked as junk and removes what each leaves behind without asking.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "inventory/entry.h"

// The sweep button's action (UI thread): in administrator mode and with no uninstall job
// running, asks once and starts the sweep worker, a job that ends through msgJobFinished.
void oneGoneNow();

// The programs of `scanned` that the mark set marks, in the same order. The filter plays
// no part: the caller passes the whole scanned list.
EntryList sweepTargets(const EntryList& scanned);

// The question asked before the sweep, naming the targets in order.
std::string sweepConfirmText(const std::vector<std::string>& names);

struct SweepCounts {
    int removed = 0;       // residue items removed
    int removeFailed = 0;  // residue items that could not be removed
    int mayNeedAdmin = 0;  // uninstallers that did not start or left a registration that stayed
};
// The sweep's last status text, ending in "，正在刷新列表…".
std::string sweepSummary(const SweepCounts& counts);
// The summary as it stays after the rescan, without the remark that a rescan is running.
std::string sweepNote(std::string_view summary);
