// Uninstalling the selected program with its own uninstaller, then reviewing its leftovers.
#pragma once

// True while a single, batch or force uninstall runs; UI thread only.
extern bool busy;

// Uninstall button, Delete key, double-click and the menu command: one program, or a
// batch when several rows are selected.
void uninstallSelected();
// Takes the worker's outcome off its channel: residue review, removal, rescan.
void onUninstallDone();
