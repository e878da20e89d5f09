// The context menu in the real main window: the popup it builds, the menu a right-click
// opens in each state (read while it is open, then dismissed or chosen from with the
// keyboard, as a user would), and what each command does.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/context_menu.h"
#include "app/context_menu_win.h"
#include "app/main_window.h"
#include "app/program_list.h"
#include "app/shell_commands.h"
#include "base/handles.h"
#include "base/text.h"
#include "marks/mark_set.h"
#include "support/entries.h"
#include "support/files.h"
#include "support/gui.h"
#include "support/menu.h"
#include "support/scoped_env.h"

namespace {

constexpr const char* kNoLocation = "这个程序没有记录安装位置，打不开。";

// ---- menus as the user sees them ----------------------------------------------------------

// Compares a real menu with the lines it should hold.
void expectMenu(const std::vector<SeenItem>& seen, const std::vector<MenuLine>& want) {
    ASSERT_EQ(seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        if (want[i].id == 0) {
            EXPECT_TRUE(seen[i].separator);
            EXPECT_EQ(seen[i].id, 0);
            EXPECT_EQ(seen[i].caption, "");
        } else {
            EXPECT_FALSE(seen[i].separator);
            EXPECT_EQ(seen[i].id, want[i].id);
            EXPECT_EQ(seen[i].caption, want[i].caption);
            // Separators may report themselves greyed (Wine does); commands never are.
            EXPECT_FALSE(seen[i].greyedOrChecked);
        }
    }
}

// ---- the clipboard ------------------------------------------------------------------------

bool openClipboardRetrying() {
    for (int i = 0; i < 100; ++i) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(10);
    }
    return false;
}

std::optional<std::string> clipboardText() {
    if (!openClipboardRetrying()) return std::nullopt;
    std::optional<std::string> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = fromWide(p);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// Puts a text on the clipboard without the code under test, so that a command that runs
// when it should not shows as a changed clipboard.
void putSentinel(const std::string& text) {
    ASSERT_TRUE(openClipboardRetrying());
    EmptyClipboard();
    const std::u16string w = utf8ToUtf16(text);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (w.size() + 1) * 2);
    std::memcpy(GlobalLock(mem), w.c_str(), (w.size() + 1) * 2);
    GlobalUnlock(mem);
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
}

// ---- message boxes ------------------------------------------------------------------------

// A message box of this process, if one shows.
HWND anyBoxOfThisProcess() {
    struct Find {
        DWORD pid;
        HWND found;
    } f{GetCurrentProcessId(), nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* f = reinterpret_cast<Find*>(p);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            if (pid == f->pid && std::wstring(cls) == L"#32770" && IsWindowVisible(w)) {
                f->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
}

// Watches for any message box of this process for a while, and closes one if it shows so
// that a command that wrongly raised one does not block the test.
class BoxWatch {
public:
    BoxWatch() {
        thread_ = std::thread([this] {
            while (!stop_) {
                if (HWND box = anyBoxOfThisProcess()) {
                    seen_ = true;
                    PostMessageW(box, WM_COMMAND, IDOK, 0);
                }
                Sleep(10);
            }
        });
    }
    // Stops watching after a last look; true when a box showed.
    bool finish() {
        Sleep(200);
        pump();
        stop_ = true;
        thread_.join();
        return seen_;
    }
    ~BoxWatch() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> seen_{false};
    std::thread thread_;
};

// Answers every message box of this process the way a user would (OK) until the box titled
// "Quillmore" came and went; `text` receives that box's message, `others` the messages of
// the boxes before it (the shell's own error box, which it shows for a path it cannot
// open).
std::thread answerUntilOurBox(std::string* text, std::vector<std::string>* others) {
    return std::thread([text, others] {
        std::set<HWND> answered;
        for (int waited = 0; waited < 20000; waited += 10, Sleep(10)) {
            const HWND box = anyBoxOfThisProcess();
            if (!box || answered.count(box)) continue;
            // A box is shown before its text is filled in.
            const std::string message = getText(GetDlgItem(box, 0xFFFF));
            if (message.empty()) continue;
            answered.insert(box);
            const bool ours = getText(box) == "Quillmore";
            (ours ? *text : others->emplace_back()) = message;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            if (ours) return;
        }
    });
}

// The Explorer window the shell opened on a folder: Wine titles it with the folder's name.
HWND explorerWindowTitled(const std::string& title) {
    struct Find {
        std::string title;
        HWND found;
    } f{title, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* f = reinterpret_cast<Find*>(p);
            wchar_t cls[32] = {};
            GetClassNameW(w, cls, 32);
            if (std::wstring(cls) == L"ExplorerWClass" && IsWindowVisible(w) && getText(w) == f->title) {
                f->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
}

// ---- the list -----------------------------------------------------------------------------

EntryPtr withLocation(std::string name, std::string location) {
    EntryPtr e = makeEntry(std::move(name), "Acme");
    e->InstallLocation = std::move(location);
    return e;
}

class ContextMenu : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testMainWindow(), nullptr);
        replaceMarkSet({});
        adminMode = false;
        pump();
    }
    void TearDown() override {
        replaceMarkSet({});
        adminMode = false;
        pump();
        EXPECT_TRUE(IsWindow(hwndMain));
        EXPECT_EQ(anyBoxOfThisProcess(), nullptr);
    }
};

}  // namespace

TEST(ContextMenuPopup, AppendMenuItemMakesSeparatorsAndPlainTextItems) {
    MenuHandle menu(CreatePopupMenu());
    ASSERT_TRUE(menu);
    appendMenuItem(menu.get(), cmdCopyName, "复制程序名称");
    appendMenuItem(menu.get(), 0, "ignored");
    appendMenuItem(menu.get(), cmdExitAdmin, "退出管理员模式");
    const auto seen = readMenu(menu.get());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].id, cmdCopyName);
    EXPECT_EQ(seen[0].caption, "复制程序名称");
    EXPECT_FALSE(seen[0].separator);
    EXPECT_TRUE(seen[1].separator);
    EXPECT_EQ(seen[1].id, 0);
    EXPECT_EQ(seen[1].caption, "");  // the caption given with id 0 is not used
    EXPECT_EQ(seen[2].id, cmdExitAdmin);
    EXPECT_EQ(seen[2].caption, "退出管理员模式");
    EXPECT_FALSE(seen[0].greyedOrChecked);
    EXPECT_FALSE(seen[2].greyedOrChecked);
}

TEST(ContextMenuPopup, TheBuiltPopupHoldsTheLinesOfEveryState) {
    for (int bits = 0; bits < 16; ++bits) {
        SCOPED_TRACE(bits);
        const MenuState st{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        const auto lines = contextMenuLines(st);
        MenuHandle menu(buildContextMenu(lines));
        ASSERT_TRUE(menu);
        expectMenu(readMenu(menu.get()), lines);
    }
}

TEST(ShellCommands, WineRunsAsAdministrator) {
    // So the relaunch item never shows here; the menu without it is checked through
    // contextMenuLines.
    EXPECT_TRUE(isElevated());
}

TEST(ShellCommands, CurrentExePathNamesThisProgram) {
    const std::string path = currentExePath();
    EXPECT_TRUE(endsWithNoCase(path, "\\context_menu_test.exe")) << path;
    EXPECT_NE(GetFileAttributesW(u16(path)), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ContextMenu, ARightClickShowsTheMenuOfTheSelectionAndMode) {
    const EntryPtr plain = makeEntry("Plain Tool", "Acme");
    const EntryPtr junk = makeEntry("Junk Bar", "Spam Inc");
    ASSERT_TRUE(deliverScan({plain, junk}));
    replaceMarkSet({{"", "Junk Bar", "Spam Inc", 0}});
    sortEntries();
    applyFilter();  // the marked program now heads the list
    ASSERT_EQ(listText(0, 0), "◆ Junk Bar");
    ASSERT_EQ(listText(1, 0), "Plain Tool");

    struct Case {
        const char* name;
        std::vector<int> rows;
        bool admin;
        MenuState want;
    } cases[] = {
        {"nothing selected", {}, false, {false, false, false, true}},
        {"nothing selected, administrator", {}, true, {false, true, false, true}},
        {"unmarked", {1}, false, {true, false, false, true}},
        {"unmarked, administrator", {1}, true, {true, true, false, true}},
        {"marked, administrator", {0}, true, {true, true, true, true}},
        // The first selected row decides.
        {"both, marked first, administrator", {0, 1}, true, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putSentinel("剪贴板原样");
        adminMode = c.admin;
        selectRows(c.rows);
        BoxWatch boxes;
        const MenuRun run = runMenu(0);  // read, then Escape
        EXPECT_FALSE(boxes.finish());
        ASSERT_TRUE(run.shown);
        expectMenu(run.items, contextMenuLines(c.want));
        // Dismissed: nothing ran.
        EXPECT_EQ(clipboardText(), "剪贴板原样");
        EXPECT_TRUE(IsWindow(hwndMain));
    }
}

TEST_F(ContextMenu, CopyNameChosenFromTheMenuCopiesTheNameWithoutTheMarker) {
    replaceMarkSet({{"", "Junk Bar", "Spam Inc", 0}});
    ASSERT_TRUE(deliverScan({makeEntry("Plain Tool", "Acme"), makeEntry("Junk Bar", "Spam Inc")}));
    ASSERT_EQ(listText(0, 0), "◆ Junk Bar");
    selectRows({0});
    putSentinel("之前");
    const MenuRun run = runMenu(cmdCopyName);
    ASSERT_TRUE(run.shown);
    EXPECT_EQ(clipboardText(), "Junk Bar");
}

TEST_F(ContextMenu, TheChosenProgramOutlivesARescanWhileTheMenuIsOpen) {
    EntryList first = {makeEntry("旧程序", "Old Co")};
    const std::weak_ptr<Entry> old = first.front();
    ASSERT_TRUE(deliverScan(std::move(first)));
    selectRows({0});
    putSentinel("之前");
    bool heldDuringMenu = false;
    bool listReplaced = false;
    const MenuRun run = runMenu(cmdCopyName, [&] {
        // A scan finishes while the menu is open; the UI thread handles it inside the
        // menu's loop and every list drops the old record.
        scanCh.put({makeEntry("新程序", "New Co")});
        PostMessageW(hwndMain, msgScanDone, 0, 0);
        for (int waited = 0; waited < 10000 && !listReplaced; waited += 10) {
            listReplaced = listText(0, 0) == "新程序";
            Sleep(10);
        }
        heldDuringMenu = !old.expired();
    });
    ASSERT_TRUE(run.shown);
    EXPECT_TRUE(listReplaced);
    EXPECT_TRUE(heldDuringMenu) << "nothing kept the chosen program while the menu was open";
    EXPECT_EQ(clipboardText(), "旧程序");
    EXPECT_TRUE(old.expired()) << "the menu kept the program after it closed";
}

TEST_F(ContextMenu, DismissingRunsNothing) {
    putSentinel("原样");
    BoxWatch boxes;
    handleMenuCommand(0, withLocation("Tool", ""));
    EXPECT_FALSE(boxes.finish());
    EXPECT_EQ(clipboardText(), "原样");
    EXPECT_TRUE(IsWindow(hwndMain));
}

TEST_F(ContextMenu, CopyNamePutsTheProgramsNameOnTheClipboard) {
    struct Case {
        const char* name;
        const char* copied;
    } cases[] = {
        {"Acme Tool 2.0", "Acme Tool 2.0"},
        {"腾讯QQ", "腾讯QQ"},
        {"◆ Marked Tool", "Marked Tool"},
        {"Emoji \xF0\x9F\x98\x80 App", "Emoji \xF0\x9F\x98\x80 App"},  // a surrogate pair in UTF-16
        {"  spaced  ", "  spaced  "},
    };
    for (const auto& c : cases) {
        putSentinel("之前");
        handleMenuCommand(cmdCopyName, makeEntry(c.name));
        EXPECT_EQ(clipboardText(), c.copied) << c.name;
    }
}

TEST_F(ContextMenu, CopyToClipboardStoresTerminatedUtf16) {
    copyToClipboard("名称");
    ASSERT_TRUE(openClipboardRetrying());
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_GE(GlobalSize(data), 3u * 2);
    auto* p = static_cast<const wchar_t*>(GlobalLock(data));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], L'名');
    EXPECT_EQ(p[1], L'称');
    EXPECT_EQ(p[2], L'\0');
    GlobalUnlock(data);
    CloseClipboard();
}

TEST_F(ContextMenu, OpenLocationWithoutALocationShowsTheInformationBox) {
    const ScopedEnv blank("QLM_MENU_BLANK", "  ");
    for (const char* location : {"", "   ", "\t \r\n", "\xE3\x80\x80", "%QLM_MENU_BLANK%"}) {
        SCOPED_TRACE(testing::Message() << "[" << location << "]");
        std::string text;
        std::vector<std::string> others;
        std::thread user = answerUntilOurBox(&text, &others);
        handleMenuCommand(cmdOpenLocation, withLocation("Tool", location));
        user.join();
        EXPECT_EQ(text, kNoLocation);
        EXPECT_TRUE(others.empty()) << "the shell was asked to open nothing";
    }
}

TEST_F(ContextMenu, CommandsThatNeedAProgramDoNothingWithoutOne) {
    // The relaunch is checked in relaunch_test, where starting this program again is safe.
    const int ids[] = {cmdUninstall, cmdOpenLocation, cmdCopyName, 2004, cmdForceUninstall,
                       cmdMarkJunk, cmdUnmarkJunk, 0, 2012};
    for (int id : ids) {
        SCOPED_TRACE(id);
        putSentinel("原样");
        BoxWatch boxes;
        handleMenuCommand(id, nullptr);
        EXPECT_FALSE(boxes.finish());
        EXPECT_EQ(clipboardText(), "原样");
        EXPECT_TRUE(IsWindow(hwndMain));
    }
}


TEST_F(ContextMenu, OpenLocationOpensTheExpandedFolder) {
    const std::string name = "qlm 打开-" + std::to_string(GetCurrentProcessId());
    const std::string folder = tempFolder() + "\\" + name;
    ASSERT_TRUE(CreateDirectoryW(u16(folder), nullptr));
    // Spaces in front of the variable's value: only a location expanded before it is
    // trimmed reaches the shell as a path it can open.
    const ScopedEnv root("QLM_MENU_ROOT", "   " + tempFolder());
    ASSERT_EQ(explorerWindowTitled(name), nullptr);

    BoxWatch boxes;
    handleMenuCommand(cmdOpenLocation, withLocation("Tool", "  %QLM_MENU_ROOT%\\" + name + " "));
    HWND opened = nullptr;
    pumpUntil([&] { return (opened = explorerWindowTitled(name)) != nullptr; }, 15000);
    EXPECT_FALSE(boxes.finish()) << "a message box showed for a folder that exists";
    EXPECT_NE(opened, nullptr) << "no Explorer window opened on " << folder;
    if (opened) {
        PostMessageW(opened, WM_CLOSE, 0, 0);
        EXPECT_TRUE(pumpUntil([&] { return !IsWindow(opened); }, 10000));
    }
    removeTree(folder);
}

TEST_F(ContextMenu, OpenLocationThatCannotBeOpenedShowsTheInformationBox) {
    std::string text;
    std::vector<std::string> shellBoxes;
    std::thread user = answerUntilOurBox(&text, &shellBoxes);
    handleMenuCommand(cmdOpenLocation, withLocation("Tool", "C:\\qlm\\没有这个文件夹"));
    user.join();
    EXPECT_EQ(text, kNoLocation);
    EXPECT_LE(shellBoxes.size(), 1u);  // the shell's own complaint, not suppressed
}
