// The main window's operations that the windows of the subsystems call after changing what
// the main window shows, or to read what it lists. Declared here, below every subsystem, so
// that none of them needs the main window's own headers; app/ defines them. UI thread only.
#pragma once
#include "inventory/entry.h"

// Places every control for the current client size, DPI and administrator mode.
void layout();
// Rewrites the status line from the list's counts (and the one-shot note).
void updateStatus();
// Every program of the last scan in its current list order, whatever the filter shows. The
// records are shared, so a caller may keep them across a rescan.
EntryList scannedEntries();
