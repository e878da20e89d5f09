/*
 * Builds the force uninstall's texts around the program name by plain appends.
 */
#include "uninstall/force_notes.h"

std::string forceConfirmText(std::string_view name) {
    std::string text = "强制卸载「";
    text += name;
    text +=
        "」\n\n不再运行程序自带的卸载器，直接扫描并删除它的文件和注册表项。\n"
        "程序如果正在运行，部分文件可能删不掉；也不会执行卸载器里的其他清理动作。\n\n确定继续吗？";
    return text;
}

std::string forceScanningText(std::string_view name) {
    std::string text = "正在扫描「";
    text += name;
    text += "」的残留…";
    return text;
}

std::string forceRemovalNote(int done, int failed, bool cancelled) {
    std::string note = "强制卸载完成，清理了 " + std::to_string(done) + " 项";
    // Example: 7 done, 2 failed and cancelled gives the count, then the failure remark, then the
    // cancel remark, in that order.
    if (failed > 0) note += "，" + std::to_string(failed) + " 项失败（程序可能仍在运行）";
    if (cancelled) note += "（已取消）";
    return note;
}
