// The context menu's Win32 side: builds the popup from contextMenuLines, tracks it at the
// cursor and routes the chosen command to its operation.
#include <windows.h>

#include "app/context_menu.h"
#include "app/context_menu_win.h"
#include "app/main_window.h"
#include "app/program_list.h"
#include "app/shell_commands.h"
#include "base/handles.h"
#include "marks/admin_mode.h"
#include "marks/mark_set.h"
#include "marks/marking.h"
#include "orphans/orphan_cleanup.h"
#include "uninstall/force_uninstall.h"
#include "uninstall/single_uninstall.h"

HMENU buildContextMenu(const std::vector<MenuLine>& lines) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    for (const MenuLine& line : lines) appendMenuItem(menu, line.id, line.caption);
    return menu;
}

void showContextMenu() {
    // The program is held here, not looked up again after the menu: while the menu's loop
    // runs, a finished scan may replace every list that referenced it.
    const EntryList selection = selectedEntries();
    const EntryPtr selected = selection.empty() ? nullptr : selection.front();

    MenuState state;
    state.hasSelection = selected != nullptr;
    state.adminMode = adminMode;
    state.selectedMarked = selected && isMarkedEntry(selected->Name, selected->Publisher);
    state.elevated = isElevated();
    MenuHandle menu(buildContextMenu(contextMenuLines(state)));
    if (!menu) return;

    // At the cursor also when the keyboard asked for the menu.
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would not close on a click elsewhere.
    SetForegroundWindow(hwndMain);
    const int id = static_cast<int>(
        TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, hwndMain, nullptr));
    menu.reset();
    handleMenuCommand(id, selected);
}

void handleMenuCommand(int id, std::shared_ptr<Entry> selected) {
    switch (menuAction(id, selected != nullptr)) {
    case MenuAction::None:
        return;
    case MenuAction::Uninstall:
        uninstallSelected();  // reads the selection itself: one program or a batch
        return;
    case MenuAction::ForceUninstall:
        forceRemoveSelected();
        return;
    case MenuAction::OpenLocation:
        if (!openInExplorer(selected->InstallLocation))
            msgBox("这个程序没有记录安装位置，打不开。", kProductName, MB_ICONINFORMATION);
        return;
    case MenuAction::CopyName:
        copyToClipboard(copyableName(selected->Name));
        return;
    case MenuAction::MarkJunk:
        markSelected(true);
        return;
    case MenuAction::UnmarkJunk:
        markSelected(false);
        return;
    case MenuAction::RelaunchAsAdmin:
        // The elevated copy starts its own scan; this one ends.
        if (relaunchAsAdmin()) DestroyWindow(hwndMain);
        return;
    case MenuAction::ScanOrphans:
        scanOrphans();
        return;
    case MenuAction::EnterAdmin:
        enterAdminMode();
        return;
    case MenuAction::ExitAdmin:
        exitAdminMode();
        return;
    }
}
