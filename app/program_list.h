// The program list: scanning, sorting, filtering and drawing the rows of the main window's
// list view, and the status line under it. Everything here runs on the UI thread.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "base/channel.h"
#include "inventory/entry.h"

extern EntryList allEntries;   // the last scan's result, sorted in place
extern EntryList viewEntries;  // the entries that pass the filter; row i shows viewEntries[i]
extern int sortColumn;
extern bool sortAscending;
extern bool scanning;  // from startScan until onScanDone
extern bool busy;      // an uninstall job is running
// A one-shot note the next status line shows after the counts.
extern std::string statusNote;
extern HIMAGELIST iconList;
extern OneSlot<EntryList> scanCh;

// Starts an inventory scan on a worker unless one is running; the worker posts msgScanDone.
void startScan();
// Takes the scan result off its channel and refills the list.
void onScanDone();
// A new image list for allEntries at the window's DPI; sets every entry's IconIndex.
HIMAGELIST buildIconList();
void sortEntries();
// Rebuilds the visible rows from the filter box (empty while the placeholder shows).
void applyFilter();
// msgResort (a marks refresh, or a mark undone): re-sort and rebuild the rows, keeping the
// note the status line still shows.
void onResort();
void rebuildList();
void setSubItem(int row, int column, const std::string& text);
void updateStatus();
// Column-click handler: column is the clicked column's sub-item index.
void sortBy(int column);
void updateButtonState();
// The selected rows' entries in row order; the first is "the selected program".
EntryList selectedEntries();
// NM_CUSTOMDRAW from the list: colours the rows of marked programs.
LRESULT drawListRow(NMLVCUSTOMDRAW* draw);
