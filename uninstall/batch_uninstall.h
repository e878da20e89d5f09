// Uninstalling several selected programs one after another on one worker: each runs its
// own uninstaller, and what it leaves behind is removed without a review.
#pragma once
#include "inventory/entry.h"

// Window thread, from uninstallSelected with several rows and no job running: the entries
// with an uninstall command are confirmed, then handed to the batch worker, a job that
// ends through msgJobFinished (uninstall/uninstall_job.h).
void uninstallBatch(const EntryList& selected);
