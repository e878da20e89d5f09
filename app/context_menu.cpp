/*
 * Decides the context menu without touching Win32: contextMenuLines turns a MenuState snapshot
 * into ordered lines, and menuAction maps the id the popup returns back to an action, checking the
 * selection again. copyableName and locationToOpen prepare the text that two of those actions use.
 */
#include "app/context_menu.h"

#include "base/env.h"
#include "base/text.h"
#include "ui/messages.h"

std::vector<MenuLine> contextMenuLines(const MenuState& state) {
    // Id 0 with no caption, so a separator is also an id that menuAction answers None for.
    constexpr MenuLine separator{0, {}};
    std::vector<MenuLine> lines;
    // Without a selection only three lines remain: the orphan scan, a separator and the
    // administrator-mode switch.
    if (state.hasSelection) {
        lines.push_back({cmdUninstall, "卸载"});
        lines.push_back({cmdForceUninstall, "强制卸载…"});
        lines.push_back({cmdOpenLocation, "打开安装位置"});
        lines.push_back({cmdCopyName, "复制程序名称"});
        if (state.adminMode) {
            lines.push_back(separator);
            lines.push_back(state.selectedMarked ? MenuLine{cmdUnmarkJunk, "取消垃圾标记"}
                                                 : MenuLine{cmdMarkJunk, "标记为垃圾"});
        }
        if (!state.elevated) {
            lines.push_back(separator);
            lines.push_back({cmdRelaunchAsAdmin, "以管理员身份重新打开"});
        }
        // With a selection, administrator mode and elevation this gives ten lines: four row
        // commands, separator, the mark line, separator, then scan, separator and exit.
        lines.push_back(separator);
    }
    lines.push_back({cmdScanOrphans, "扫描无效项目…"});
    lines.push_back(separator);
    lines.push_back(state.adminMode ? MenuLine{cmdExitAdmin, "退出管理员模式"}
                                    : MenuLine{cmdEnterAdmin, "进入管理员模式…"});
    return lines;
}

MenuAction menuAction(int id, bool hasSelection) {
    // These three act on the whole program, not on a row.
    switch (id) {
    case cmdScanOrphans: return MenuAction::ScanOrphans;
    case cmdEnterAdmin: return MenuAction::EnterAdmin;
    case cmdExitAdmin: return MenuAction::ExitAdmin;
    default: break;
    }
    if (!hasSelection) return MenuAction::None;
    switch (id) {
    case cmdUninstall: return MenuAction::Uninstall;
    case cmdForceUninstall: return MenuAction::ForceUninstall;
    case cmdOpenLocation: return MenuAction::OpenLocation;
    case cmdCopyName: return MenuAction::CopyName;
    case cmdMarkJunk: return MenuAction::MarkJunk;
    case cmdUnmarkJunk: return MenuAction::UnmarkJunk;
    case cmdRelaunchAsAdmin: return MenuAction::RelaunchAsAdmin;
    default: return MenuAction::None;
    }
}

std::string copyableName(std::string_view name) {
    constexpr std::string_view marker = "◆ ";
    // Only one leading marker is dropped, so "◆ ◆ x" becomes "◆ x".
    if (name.starts_with(marker)) name.remove_prefix(marker.size());
    return std::string(name);
}

std::string locationToOpen(std::string_view installLocation) { return trim(expandEnv(installLocation)); }
