// The main window's context menu: what it offers in each state, what each command does,
// and the two Win32 operations that show it and run a command.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/entry.h"

// One line of the menu: a command with its caption, or a separator (id 0, no caption).
struct MenuLine {
    int id = 0;
    std::string_view caption;
    bool operator==(const MenuLine&) const = default;
};

// What the menu depends on, taken when it opens.
struct MenuState {
    bool hasSelection = false;
    bool adminMode = false;
    bool selectedMarked = false;  // the first selected program is marked as junk
    bool elevated = false;        // the process runs with administrator rights
};

// The menu's lines, top to bottom.
std::vector<MenuLine> contextMenuLines(const MenuState& state);

// What a command id does. Everything but the orphan scan and the administrator-mode
// switches needs a selected program; without one, and for any unknown id (0 included:
// the menu was dismissed), the answer is None.
enum class MenuAction {
    None,
    Uninstall,
    ForceUninstall,
    OpenLocation,
    CopyName,
    MarkJunk,
    UnmarkJunk,
    RelaunchAsAdmin,
    ScanOrphans,
    EnterAdmin,
    ExitAdmin,
};
MenuAction menuAction(int id, bool hasSelection);

// The name as copied to the clipboard: never with the list's "◆ " marker in front.
std::string copyableName(std::string_view name);
// The folder the shell is asked to open for an install location: environment references
// expanded, white space trimmed. Empty when there is nothing to open.
std::string locationToOpen(std::string_view installLocation);

// Builds and tracks the menu at the cursor, then runs the chosen command (UI thread).
void showContextMenu();
// Runs one menu command (ids 2001-2011) on the selected program, which may be null.
void handleMenuCommand(int id, std::shared_ptr<Entry> selected);
