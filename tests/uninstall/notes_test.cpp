/*
 * Checks the two status-note builders: registrationNote by the sign of its argument, with zero
 * giving an empty note, and removalNote by its done and failed counts and its cancel flag.
 */
#include <gtest/gtest.h>

#include "uninstall/notes.h"

TEST(UninstallNotes, RegistrationNoteFollowsTheCleanup) {
    EXPECT_EQ(registrationNote(-1), "卸载器留下了注册表记录，自动清理失败（可能需要管理员权限）");
    EXPECT_EQ(registrationNote(1), "已自动清理卸载残留的注册表记录");
    EXPECT_EQ(registrationNote(0), "");
}

TEST(UninstallNotes, RemovalNoteAddsFailuresAndCancel) {
    const struct {
        int done, failed;
        bool cancelled;
        const char* want;
    } cases[] = {
        {0, 0, false, "已清理 0 项残留"},
        {12, 0, false, "已清理 12 项残留"},
        {5, 2, false, "已清理 5 项残留，2 项失败"},
        {3, 0, true, "已清理 3 项残留（已取消，文件在回收站里）"},
        {3, 1, true, "已清理 3 项残留，1 项失败（已取消，文件在回收站里）"},
    };
    // The streamed done/failed pair names the failing row, since the table rows carry no labels.
    for (const auto& c : cases)
        EXPECT_EQ(removalNote(c.done, c.failed, c.cancelled), c.want) << c.done << "/" << c.failed;
}
