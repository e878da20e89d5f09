// The context menu's popup, built from its lines (Win32 side of context_menu.h).
#pragma once
#include <windows.h>

#include <vector>

#include "app/context_menu.h"

// A new popup menu holding the lines in order; null when no menu could be made. The caller
// destroys it.
HMENU buildContextMenu(const std::vector<MenuLine>& lines);
