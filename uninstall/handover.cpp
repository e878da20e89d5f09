#include "uninstall/handover.h"

#include <algorithm>

#include "base/env.h"
#include "base/path.h"
#include "base/text.h"
#include "residue/names.h"

bool startedBy(const ProcessInfo& child, const ProcessInfo& parent) {
    // Without both creation times a reused id cannot be told apart: not a child.
    if (child.parentPid != parent.pid || child.created == 0 || parent.created == 0) return false;
    if (child.created < parent.created) return false;
    return parent.exited == 0 || child.created <= parent.exited;
}

std::vector<ProcessInfo> findDescendants(const std::vector<ProcessInfo>& rows,
                                         const std::vector<ProcessInfo>& tracked,
                                         const std::function<bool(ProcessInfo&)>& inspect) {
    std::vector<ProcessInfo> found;
    auto known = [&](std::uint32_t pid) -> const ProcessInfo* {
        for (const ProcessInfo& p : tracked)
            if (p.pid == pid) return &p;
        for (const ProcessInfo& p : found)
            if (p.pid == pid) return &p;
        return nullptr;
    };
    // A snapshot lists processes in no particular order, so a grandchild may come before
    // the child that makes it one: go round until a pass finds nothing new.
    std::vector<bool> settled(rows.size(), false);
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (settled[i]) continue;
            if (known(rows[i].pid)) {
                settled[i] = true;
                continue;
            }
            const ProcessInfo* parent = known(rows[i].parentPid);
            if (!parent) continue;
            settled[i] = true;
            ProcessInfo row = rows[i];
            if (!inspect(row) || !startedBy(row, *parent)) continue;
            found.push_back(std::move(row));  // may move `found`: `parent` is not used again
            grew = true;
        }
    }
    return found;
}

HandOverVerdict judgeHandOver(std::string_view program, bool ended, int looksLeft,
                              const std::vector<std::string>& folders) {
    if (program.empty()) return !ended && looksLeft > 1 ? HandOverVerdict::Undecided : HandOverVerdict::NotWaited;
    return liesInFolders(program, folders) ? HandOverVerdict::Waited : HandOverVerdict::NotWaited;
}

std::string waitFolder(std::string_view folder) {
    if (!isAbsolutePath(folder)) return {};
    std::string f = cleanPath(folder);
    // A root is its own parent: a drive root or a share.
    if (parentPath(f) == f || isGenericDir(f)) return {};
    while (!f.empty() && f.back() == '\\') f.pop_back();
    return toLower(f);
}

std::string installFolderFrom(std::string_view installLocation) {
    std::string s = trim(expandEnv(installLocation));
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = trim(std::string_view(s).substr(1, s.size() - 2));
    return s;
}

std::vector<std::string> handOverFolders(std::string_view tempDir, std::string_view uninstaller,
                                         std::string_view installLocation) {
    std::vector<std::string> folders;
    auto add = [&](std::string_view folder) {
        std::string f = waitFolder(folder);
        if (!f.empty() && std::find(folders.begin(), folders.end(), f) == folders.end())
            folders.push_back(std::move(f));
    };
    add(tempDir);
    // msiexec and its kind live in the system folder, which holds nothing of the program.
    if (isAbsolutePath(uninstaller) && !isSystemUninstaller(uninstaller)) add(parentPath(uninstaller));
    add(installFolderFrom(installLocation));
    return folders;
}

bool liesInFolders(std::string_view program, const std::vector<std::string>& folders) {
    if (!isAbsolutePath(program)) return false;
    const std::string p = toLower(cleanPath(program));
    for (const std::string& f : folders)
        if (!f.empty() && p.size() > f.size() + 1 && p.starts_with(f) && p[f.size()] == '\\') return true;
    return false;
}
