// The main window's operations that the windows and workers of the subsystems call after
// changing what the main window shows, or to read what it lists. Declared here, below every
// subsystem, so that none of them needs the main window's own headers; app/ defines them.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "inventory/entry.h"


// UI thread.
// Places every control for the current client size, DPI and administrator mode.
void layout();
// Rewrites the status line from the list's counts (and the one-shot note).
void updateStatus();
// Every program of the last scan in its current list order, whatever the filter shows. The
// records are shared, so a caller may keep them across a rescan.
EntryList scannedEntries();
// The selected rows' programs in row order; the first is "the selected program".
std::vector<std::shared_ptr<Entry>> selectedEntries();
// Re-sorts every program (marked ones first) with the current column and direction.
void sortEntries();
// Rebuilds the visible rows, the status line and the button state from the sorted list.
void applyFilter();

// Any thread: a worker's requests, carried out by the window thread when it gets to them.
void setTextThread(std::string_view text);
void msgBoxThread(std::string_view text, std::string_view title, std::uint32_t flags);
void setTextThreadNotify(std::string_view text);
