// Removing a program without running its uninstaller: its files, the keys under its
// publisher's key and its registration are scanned, reviewed and removed.
#pragma once
#include "base/channel.h"
#include "inventory/entry.h"
#include "residue/item.h"

// What the force worker hands to the window thread: the program it scanned and what it
// found. The program travels with its list so that the handler names the backup after the
// program that was scanned, whatever the list shows by then.
struct forceOutcome {
    EntryPtr target;
    ResidueList residue;
};
extern OneSlot<forceOutcome> forceResidueCh;

// The menu command: after a confirmation, scans the topmost selected program on a worker;
// further selected rows are ignored. Does nothing, without a word, while a job runs or when
// nothing is selected.
void forceRemoveSelected();
// Takes the force worker's result off its channel: review, removal, note, rescan.
void onForceDone();
