/*
 * Builds the Chinese status-line notes for registration cleanup and residue removal from the
 * counts and flags it is given.
 */
#include "uninstall/notes.h"

std::string registrationNote(int cleanup) {
    if (cleanup < 0) return "卸载器留下了注册表记录，自动清理失败（可能需要管理员权限）";
    if (cleanup > 0) return "已自动清理卸载残留的注册表记录";
    return {};
}

std::string removalNote(int done, int failed, bool cancelled) {
    // Zero removed items still produce a note.
    std::string note = "已清理 " + std::to_string(done) + " 项残留";
    if (failed > 0) note += "，" + std::to_string(failed) + " 项失败";
    if (cancelled) note += "（已取消，文件在回收站里）";
    return note;
}
