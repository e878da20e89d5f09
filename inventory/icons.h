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

// Builds a new image list for the entries, with the image side for a DPI, and sets every
// entry's IconIndex. UI thread.
HIMAGELIST buildIconListFor(const EntryList& entries, int dpi, int workers);

// The DPI picks the size of an .ico file's image (20 pixels above 120 DPI, else 16).
iconRes iconForEntry(const Entry& entry, int dpi);
HICON iconFromDisplayIcon(std::string_view displayIcon, int dpi);
HICON iconFromInstallDir(std::string_view folder);
HICON loadIconFile(std::string_view path, int dpi);
HICON extractIcon(std::string_view path, int index);
