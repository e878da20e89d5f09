#include "orphans/orphan_rules.h"

#include <cstdio>

#include "base/env.h"
#include "base/path.h"
#include "base/text.h"
#include "inventory/icon_rules.h"
#include "inventory/scan_rules.h"
#include "residue/names.h"
#include "uninstall/command.h"

namespace {

// Under the Windows folder itself: the folder or a path below it, not a sibling whose name
// merely begins the same way (a program's icon in "C:\Windows.Tools" is outside).
bool insideWindowsFolder(std::string_view path) {
    std::string windir = toLower(cleanPath(getEnv("windir")));
    while (!windir.empty() && windir.back() == '\\') windir.pop_back();
    if (windir.empty()) return false;
    const std::string p = toLower(cleanPath(path));
    return p == windir || (p.size() > windir.size() && p.starts_with(windir) && p[windir.size()] == '\\');
}

// A registration run by a Windows program, with no install folder recorded, whose icon
// still points at an existing file of its own.
bool iconShowsProgram(const Entry& entry, const PathKindOf& kindOf) {
    const auto icon = parseDisplayIcon(expandEnv(entry.DisplayIcon));
    if (!icon || !isAbsolutePath(icon->path) || insideWindowsFolder(icon->path)) return false;
    return kindOf(icon->path) == PathKind::File;
}

std::string format(const char* pattern, int n) {
    char buf[128];
    std::snprintf(buf, sizeof buf, pattern, n);
    return buf;
}

}  // namespace

bool isOrphan(const Entry& entry, const PathKindOf& kindOf) {
    if (entry.IsMsiexec) return false;
    if (trim(entry.UninstallString).empty()) return false;
    const std::string folder = installFolderOf(entry.InstallLocation);
    if (!folder.empty() && kindOf(folder) == PathKind::Directory) return false;
    const std::string program = trim(expandEnv(splitCommand(entry.UninstallString).Program));
    if (program.empty()) return true;
    if (isSystemUninstaller(program)) return !(folder.empty() && iconShowsProgram(entry, kindOf));
    return kindOf(program) == PathKind::Missing;
}

std::string orphanQuestion(const EntryList& orphans) {
    const int n = static_cast<int>(orphans.size());
    std::string text = format("发现 %d 个无效项目：安装目录和卸载程序都已不存在。\n\n", n);
    for (int i = 0; i < n && i < 8; ++i) text += "• " + orphans[i]->Name + "\n";
    if (n > 8) text += format("…还有 %d 项\n", n - 8);
    text += "\n删除这些注册表记录吗？\n（只删记录，不碰任何文件；可能需要管理员权限）";
    return text;
}

std::string orphanNote(int deleted, int failed, bool cancelled) {
    std::string note = format("已清理 %d 条无效记录", deleted);
    if (failed > 0) note += format("，%d 条失败（可能需要管理员权限）", failed);
    if (cancelled) note += "（已取消）";
    return note;
}
