/*
 * Tests the fixed texts of force uninstall: the confirmation naming the program, the scanning
 * status line with the name quoted as given, and the note shown after removal or cancel.
 */
#include <gtest/gtest.h>

#include "uninstall/force_notes.h"

TEST(ForceNotes, ConfirmationNamesTheProgramAndWhatIsSkipped) {
    EXPECT_EQ(forceConfirmText("Foo 工具 2.0"),
              "强制卸载「Foo 工具 2.0」\n\n不再运行程序自带的卸载器，直接扫描并删除它的文件和注册表项。\n"
              "程序如果正在运行，部分文件可能删不掉；也不会执行卸载器里的其他清理动作。\n\n确定继续吗？");
    // A name is taken as it is, also one that looks like a format.
    EXPECT_TRUE(forceConfirmText("%s 100%").starts_with("强制卸载「%s 100%」\n\n"));
}

TEST(ForceNotes, ScanningTextQuotesTheName) {
    EXPECT_EQ(forceScanningText("Foo"), "正在扫描「Foo」的残留…");
    EXPECT_EQ(forceScanningText(""), "正在扫描「」的残留…");
}

// The note always starts with the cleaned count. A failure part is added only when the failed
// count is nonzero, and "（已取消）" comes last, after the failure part.
TEST(ForceNotes, RemovalNoteAddsFailuresAndCancel) {
    const struct {
        int done, failed;
        bool cancelled;
        const char* want;
    } cases[] = {
        {0, 0, false, "强制卸载完成，清理了 0 项"},
        {17, 0, false, "强制卸载完成，清理了 17 项"},
        {4, 2, false, "强制卸载完成，清理了 4 项，2 项失败（程序可能仍在运行）"},
        {3, 0, true, "强制卸载完成，清理了 3 项（已取消）"},
        {3, 1, true, "强制卸载完成，清理了 3 项，1 项失败（程序可能仍在运行）（已取消）"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(forceRemovalNote(c.done, c.failed, c.cancelled), c.want) << c.done << "/" << c.failed;
    // The cancelled note is a fixed text of its own, not built by forceRemovalNote.
    EXPECT_EQ(kForceCancelledNote, "已取消强制卸载");
}
