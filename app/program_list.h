// The program list: scanning, sorting, filtering and drawing the rows of the main window's
// list view, and the status line under it. Everything here runs on the UI thread.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <vector>

#include "inventory/entry.h"

// Starts an inventory scan on a worker unless one is running; the worker posts msgScanDone.
void startScan();
// Takes the scan result off its channel and refills the list.
void onScanDone();
void sortEntries();
// Rebuilds the visible rows from the filter box (empty while the placeholder shows).
void applyFilter();
// Column-click handler: column is the clicked column's sub-item index.
void sortBy(int column);
void updateButtonState();
// The selected rows' entries in row order; the first is "the selected program".
std::vector<std::shared_ptr<Entry>> selectedEntries();
// NM_CUSTOMDRAW from the list: colours the rows.
LRESULT drawListRow(NMLVCUSTOMDRAW* draw);
