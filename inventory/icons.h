// Program icons for the list: one per entry, found by eight workers after each scan.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string_view>

#include "inventory/entry.h"

struct iconRes {
    HICON h = nullptr;
    bool own = false;  // false only for the shared system icon, which is never destroyed
};

// Builds a new image list for allEntries and sets every entry's IconIndex. UI thread.
HIMAGELIST buildIconList();
// The same for any list of entries, with the image side for a DPI (tests and benchmarks).
HIMAGELIST buildIconListFor(const EntryList& entries, int dpi, int workers);

iconRes iconForEntry(const Entry& entry);
HICON iconFromDisplayIcon(std::string_view displayIcon);
HICON iconFromInstallDir(std::string_view folder);
HICON loadIconFile(std::string_view path);
HICON extractIcon(std::string_view path, int index);
