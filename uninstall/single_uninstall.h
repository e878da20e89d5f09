// Uninstalling the selected program with its own uninstaller, then reviewing its leftovers.
#pragma once
#include <cstdint>

#include "base/channel.h"
#include "inventory/entry.h"
#include "residue/item.h"

// True while a single, batch or force uninstall runs; UI thread only.
extern bool busy;

// What the uninstall worker hands to the window thread.
struct uninstallOutcome {
    bool ok = false;         // the uninstaller was started and waited for
    std::uint32_t code = 0;  // its exit code when ok; else the start's Win32 error, or 0
    int cleanup = 0;         // what happened to a registration it left: -1, 0 or 1
    EntryPtr target;         // the program uninstalled
    ResidueList residue;     // what the residue scan found afterwards
};
extern OneSlot<uninstallOutcome> outcomeCh;

// Uninstall button, Delete key, double-click and the menu command. One selected program is
// uninstalled after a confirmation; several selected rows go to the batch uninstall.
void uninstallSelected();
// Takes the worker's outcome off its channel: residue review, removal, rescan.
void onUninstallDone();

