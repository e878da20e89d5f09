// The main window's context menu and the small shell commands behind it.
#pragma once
#include <memory>

#include "inventory/entry.h"

// Builds and tracks the menu at the cursor, then runs the chosen command.
void showContextMenu();
// Runs one menu command (ids 2001-2011) on the selected program, which may be null.
void handleMenuCommand(int id, std::shared_ptr<Entry> selected);
