// Uninstalling several selected programs one after another on one worker: each runs its
// own uninstaller, and what it leaves behind is removed without a review.
#pragma once
#include <string>

#include "base/channel.h"
#include "inventory/entry.h"

// The batch summary as the note for the status line after the rescan. The worker puts it
// just before it posts msgJobFinished; the handler takes it.
extern OneSlot<std::string> batchNoteCh;

// Window thread, from uninstallSelected with several rows and no job running: the entries
// with an uninstall command are confirmed, then handed to the batch worker.
void uninstallBatch(const EntryList& selected);
// msgJobFinished: the batch has ended. Clears busy, leaves the summary as the next status
// note, gives the Uninstall button the state the list allows, then rescans.
void onJobFinished();
