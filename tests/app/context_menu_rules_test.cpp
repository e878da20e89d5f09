// The context menu's decisions: its lines in every state, what each command id does with
// and without a selected program, the copied name and the folder handed to the shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context_menu.h"
#include "support/scoped_env.h"
#include "ui/messages.h"

namespace {

// Expected lines as the menu should offer them, each a command id with its exact caption;
// comparing whole vectors fails on a changed caption as well as on a changed id.
const MenuLine U{cmdUninstall, "卸载"};
const MenuLine F{cmdForceUninstall, "强制卸载…"};
const MenuLine O{cmdOpenLocation, "打开安装位置"};
const MenuLine C{cmdCopyName, "复制程序名称"};
const MenuLine Mark{cmdMarkJunk, "标记为垃圾"};
const MenuLine Unmark{cmdUnmarkJunk, "取消垃圾标记"};
const MenuLine R{cmdRelaunchAsAdmin, "以管理员身份重新打开"};
const MenuLine S{cmdScanOrphans, "扫描无效项目…"};
const MenuLine Enter{cmdEnterAdmin, "进入管理员模式…"};
const MenuLine Exit{cmdExitAdmin, "退出管理员模式"};
// Id 0 stands for a separator, and its caption is empty.
const MenuLine Sep{0, {}};

// Joins the captions with " | ", writing "----" for each separator, so a failed comparison prints
// both menus side by side; {S, Sep, Enter} becomes S's caption, " | ---- | ", Enter's caption and
// a closing " | ".
std::string describe(const std::vector<MenuLine>& lines) {
    std::string out;
    for (const auto& l : lines) out += (l.id == 0 ? std::string("----") : std::string(l.caption)) + " | ";
    return out;
}

}  // namespace

TEST(ContextMenuLines, WithASelectionInEveryState) {
    // What the rows encode: the four program commands always lead, elevation drops the relaunch
    // line with its separator, and administrator mode adds Mark or Unmark by the mark and swaps
    // Enter for Exit.
    struct Case {
        bool admin, marked, elevated;
        std::vector<MenuLine> want;
    } cases[] = {
        // The ordinary user's menu.
        {false, false, false, {U, F, O, C, Sep, R, Sep, S, Sep, Enter}},
        // Outside administrator mode the mark does not matter.
        {false, true, false, {U, F, O, C, Sep, R, Sep, S, Sep, Enter}},
        {false, false, true, {U, F, O, C, Sep, S, Sep, Enter}},
        {false, true, true, {U, F, O, C, Sep, S, Sep, Enter}},
        {true, false, false, {U, F, O, C, Sep, Mark, Sep, R, Sep, S, Sep, Exit}},
        {true, true, false, {U, F, O, C, Sep, Unmark, Sep, R, Sep, S, Sep, Exit}},
        {true, false, true, {U, F, O, C, Sep, Mark, Sep, S, Sep, Exit}},
        {true, true, true, {U, F, O, C, Sep, Unmark, Sep, S, Sep, Exit}},
    };
    for (const auto& c : cases) {
        // The first field is the selection, held true here; the rest come from the case in the
        // order admin, marked, elevated.
        const auto got = contextMenuLines({true, c.admin, c.marked, c.elevated});
        EXPECT_EQ(got, c.want) << "admin " << c.admin << " marked " << c.marked << " elevated " << c.elevated
                               << "\n got: " << describe(got) << "\nwant: " << describe(c.want);
    }
}

TEST(ContextMenuLines, WithoutASelectionOnlyTheLastThreeLines) {
    for (bool marked : {false, true}) {
        for (bool elevated : {false, true}) {
            // Without a selection the mark and elevation change nothing; administrator mode alone
            // picks Enter or Exit.
            EXPECT_EQ(contextMenuLines({false, false, marked, elevated}), (std::vector<MenuLine>{S, Sep, Enter}))
                << marked << elevated;
            EXPECT_EQ(contextMenuLines({false, true, marked, elevated}), (std::vector<MenuLine>{S, Sep, Exit}))
                << marked << elevated;
        }
    }
}

TEST(ContextMenuLines, SeparatorsCarryNoCaption) {
    // Administrator mode with a selection, not elevated, gives the longest menu: every kind of
    // line and four separators.
    for (const auto& l : contextMenuLines({true, true, false, false})) {
        if (l.id == 0) {
            EXPECT_TRUE(l.caption.empty());
        } else {
            EXPECT_FALSE(l.caption.empty()) << l.id;
        }
    }
}

TEST(MenuAction, EachIdWithAndWithoutASelection) {
    using A = MenuAction;
    // Only scanning and entering or leaving administrator mode act without a selection; 0,
    // unlisted numbers and -1 give None either way.
    struct Case {
        int id;
        A withSelection, without;
    } cases[] = {
        {cmdUninstall, A::Uninstall, A::None},
        {cmdOpenLocation, A::OpenLocation, A::None},
        {cmdCopyName, A::CopyName, A::None},
        {2004, A::None, A::None},  // not assigned
        {cmdRelaunchAsAdmin, A::RelaunchAsAdmin, A::None},
        {cmdScanOrphans, A::ScanOrphans, A::ScanOrphans},
        {cmdForceUninstall, A::ForceUninstall, A::None},
        {cmdMarkJunk, A::MarkJunk, A::None},
        {cmdUnmarkJunk, A::UnmarkJunk, A::None},
        {cmdEnterAdmin, A::EnterAdmin, A::EnterAdmin},
        {cmdExitAdmin, A::ExitAdmin, A::ExitAdmin},
        {0, A::None, A::None},  // the menu was dismissed
        {2000, A::None, A::None},
        {2012, A::None, A::None},
        {idUninstall, A::None, A::None},  // a button's id is not a menu command
        {-1, A::None, A::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(menuAction(c.id, true), c.withSelection) << c.id;
        EXPECT_EQ(menuAction(c.id, false), c.without) << c.id;
    }
}

TEST(MenuAction, EveryOfferedLineLeadsToAnAction) {
    // The four low bits run through all sixteen states; the lowest bit is the selection that
    // menuAction is then asked with, so no offered line may map to None.
    for (int bits = 0; bits < 16; ++bits) {
        const MenuState st{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        for (const auto& l : contextMenuLines(st))
            if (l.id != 0) {
                EXPECT_NE(menuAction(l.id, st.hasSelection), MenuAction::None) << l.id << " in " << bits;
            }
    }
}

TEST(CopyableName, NeverCarriesTheMarker) {
    struct Case {
        const char* name;
        const char* want;
    } cases[] = {
        {"Toolbar X", "Toolbar X"},
        {"◆ Toolbar X", "Toolbar X"},
        {"◆ ◆ 双重", "◆ 双重"},     // one marker is ever put in front
        {"◆Toolbar", "◆Toolbar"},   // without its space it is part of the name
        {"工具 ◆ 栏", "工具 ◆ 栏"},  // inside the name it stays
        {"◆ ", ""},
        {"", ""},
    };
    // Only a leading marker followed by its space is stripped, and only once: "◆ " alone leaves an
    // empty name.
    for (const auto& c : cases) EXPECT_EQ(copyableName(c.name), c.want) << c.name;
}

TEST(LocationToOpen, ExpandsThenTrims) {
    // The padded and blank values prove the trim runs after expansion: trimming the raw location
    // first would keep the spaces the variable brings in.
    const ScopedEnv base("QLM_MENU_BASE", "C:\\Program Files");
    const ScopedEnv padded("QLM_MENU_PADDED", "  C:\\Padded  ");
    const ScopedEnv blank("QLM_MENU_BLANK", "   ");
    // Given no value, so its reference is left in the path as written.
    const ScopedEnv gone("QLM_MENU_UNSET", std::nullopt);
    struct Case {
        const char* location;
        const char* want;
    } cases[] = {
        {"C:\\Apps\\Tool", "C:\\Apps\\Tool"},
        {"  C:\\Apps\\Tool\t ", "C:\\Apps\\Tool"},
        {"%QLM_MENU_BASE%\\Tool", "C:\\Program Files\\Tool"},
        {" %QLM_MENU_BASE%\\工具 ", "C:\\Program Files\\工具"},
        {"%QLM_MENU_PADDED%", "C:\\Padded"},             // trimmed after the expansion
        {"%QLM_MENU_BLANK%", ""},                        // expands to nothing but spaces
        {"%QLM_MENU_UNSET%\\Tool", "%QLM_MENU_UNSET%\\Tool"},  // unknown names stay
        {"", ""},
        {"   ", ""},
        {"\t\r\n", ""},
        {"\xE3\x80\x80", ""},  // U+3000, the ideographic space
    };
    // Brackets around the location make leading and trailing whitespace visible in a failure
    // message.
    for (const auto& c : cases) EXPECT_EQ(locationToOpen(c.location), c.want) << "[" << c.location << "]";
}
