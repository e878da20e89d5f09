// The main window fed a real scan of hostile registrations: a name and a publisher of 1 MiB,
// names full of control and direction characters, unreadable text, the largest size there
// is, icon references that name lying files, pipes and devices. The list shows every one of
// them, the icons are found, and the window keeps answering.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <string>
#include <vector>

#include "app/list_rules.h"
#include "app/main_window.h"
#include "app/program_list.h"
#include "base/text.h"
#include "support/files.h"
#include "support/gui.h"
#include "support/ico_bytes.h"
#include "support/registry_fixture.h"

using namespace regfix;

namespace {

long long msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

int rowOf(const std::string& name) {
    for (std::size_t i = 0; i < viewEntries.size(); ++i)
        if (viewEntries[i]->Name == name) return static_cast<int>(i);
    return -1;
}

}  // namespace

// Every entry in viewEntries is compared against a row, so the filter starts out as the
// placeholder. filterQuery turns the placeholder into an empty query (list_rules_test checks
// this), which leaves every scanned program listed.
TEST(HostileList, HostileScanIsListedAndTheWindowStaysResponsive) {
    ASSERT_NE(testMainWindow(), nullptr);
    // Any scan started with the window must finish first, so what is read later comes from the
    // Refresh scan below.
    ASSERT_TRUE(pumpUntil([] { return !scanning; }));
    placeholderShown = true;
    setText(hwndFilter, kFilterPlaceholder);

    // The process id in the folder name, as in the pipe name, keeps test processes running side by
    // side from sharing files.
    const ScratchFolder scratch(tempFolder() + "\\qlm-hostile-list-" + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(scratch.made());
    const std::string& dir = scratch.path();
    // A valid icon image from icobytes, with the two bytes at kCount overwritten by 0xFF, becomes
    // the lying file that the big entry's DisplayIcon names.
    std::vector<std::uint8_t> lying = icobytes::icon();
    lying[icobytes::kCount] = lying[icobytes::kCount + 1] = 0xFF;
    // Share mode 0 is harmless because the handle is closed before the scan opens the file.
    HANDLE f = CreateFileW(u16(dir + "\\lying.exe"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, lying.data(), static_cast<DWORD>(lying.size()), &written, nullptr);
    CloseHandle(f);
    // The server end of this pipe stays open until the scan has finished, so the DisplayIcon that
    // names it points at a live pipe, not a missing path.
    const std::string pipe = "\\\\.\\pipe\\qlm-hostile-list-" + std::to_string(GetCurrentProcessId());
    HANDLE pipeHandle = CreateNamedPipeW(u16(pipe), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 4096,
                                         4096, 0, nullptr);
    ASSERT_NE(pipeHandle, INVALID_HANDLE_VALUE);

    // The string has 1 << 20 = 1,048,576 'M's after the prefix. All four names share the prefix so
    // that the lower-case filter applied later matches exactly these four.
    const std::string bigName = "QlmHostileGui " + std::string(1 << 20, 'M');
    // The string holds raw control bytes, an escape sequence, DEL and a tab. The closing pair
    // \xC2\x85 is UTF-8 for the C1 control U+0085.
    const std::string controlName = "QlmHostileGui \x01\x1b[31m red\x7f \t tab \xC2\x85 end";
    // U+202E overrides the text direction, U+202C ends the override and U+200B has no width. The
    // emoji lies outside the BMP, so it becomes a surrogate pair in UTF-16.
    const std::string directionName = "QlmHostileGui \u202Eexe.txt\u202C \u200B\U0001F600";
    // The scan is expected to read this back from the DisplayName that holds a lone high
    // surrogate: the unpaired unit turns into U+FFFD.
    const std::string lonelyName = "QlmHostileGui lone \uFFFD";
    std::vector<TempKey> keys;
    // InstallLocation and UninstallString are each about 40,000 characters long, far beyond
    // MAX_PATH.
    keys.push_back(registerProgram(kHiveLocalMachine, kView32, "QlmHostileGuiBig",
                                   {sz("DisplayName", bigName), sz("Publisher", std::string(1 << 20, 'P')),
                                    sz("DisplayIcon", dir + "\\lying.exe,0"),
                                    sz("InstallLocation", "C:\\" + std::string(40000, 'L')),
                                    sz("UninstallString", "\"C:\\" + std::string(40000, 'U') + ".exe\" /x")}));
    // An EstimatedSize of 0xFFFFFFFF KB and an eight-digit InstallDate are given here. Both are
    // read back from the size and date columns after the scan.
    keys.push_back(registerProgram(kHiveLocalMachine, kView32, "QlmHostileGuiControl",
                                   {sz("DisplayName", controlName), sz("DisplayIcon", pipe),
                                    sz("InstallDate", "20230507"), dword("EstimatedSize", 0xFFFFFFFF)}));
    // The icon names the device CON, and the uninstall command points into the pipe namespace.
    keys.push_back(registerProgram(kHiveLocalMachine, kView32, "QlmHostileGuiDirection",
                                   {sz("DisplayName", directionName), sz("DisplayIcon", "CON"),
                                    sz("UninstallString", "\\\\.\\pipe\\x /uninstall")}));
    // rawString stores UTF-16 as is, so unpaired surrogates can be written, which a UTF-8 sz value
    // cannot carry. The publisher holds a low surrogate followed by a high one, both unpaired, so
    // it reads back as two U+FFFD. The icon index is the smallest 32-bit int.
    keys.push_back(registerProgram(kHiveLocalMachine, kView32, "QlmHostileGuiLone",
                                   {rawString("DisplayName", REG_SZ, u"QlmHostileGui lone \xD800"),
                                    rawString("Publisher", REG_SZ, u"\xDC00\xD800"),
                                    sz("DisplayIcon", "shell32.dll,-2147483648")}));
    // The key path is printed with the failure so the entry that could not be written is named.
    for (const auto& k : keys) ASSERT_TRUE(k.ok()) << k.path();

    // The real scan worker, started as the Refresh button starts it.
    auto t0 = std::chrono::steady_clock::now();
    // SendMessageW is synchronous, and WM_COMMAND with BN_CLICKED is the same message the button
    // itself sends, so the window takes its usual Refresh path.
    SendMessageW(hwndMain, WM_COMMAND, MAKEWPARAM(idRefresh, BN_CLICKED), reinterpret_cast<LPARAM>(hwndRefresh));
    ASSERT_TRUE(pumpUntil([] { return !scanning; }, 60000));
    // The timing is only printed. The responsiveness limits are enforced per step further down.
    std::cout << "scan and list: " << msSince(t0) << " ms, " << allEntries.size() << " programs\n";
    CloseHandle(pipeHandle);

    // The list view must have exactly one row per entry in viewEntries, so none of the hostile
    // entries was dropped when rows were inserted.
    ASSERT_EQ(listCount(), static_cast<int>(viewEntries.size()));
    // Every entry, including those whose icon is a lying file, a pipe, a device or index INT_MIN,
    // must hold an index inside iconList.
    const int images = ImageList_GetImageCount(iconList);
    for (const auto& e : allEntries) {
        EXPECT_GE(e->IconIndex, 0);
        EXPECT_LT(e->IconIndex, images);
    }
    for (const std::string& name : {bigName, controlName, directionName, lonelyName}) {
        // The trace is cut to 40 bytes so that a failure does not print 1 MiB. The cut may split a
        // UTF-8 sequence, which only affects the message.
        SCOPED_TRACE(name.substr(0, 40));
        const int row = rowOf(name);
        ASSERT_GE(row, 0);
        // The list view holds the whole text; the test reads back what fits its buffer.
        const std::string shown = listText(row, 0);
        EXPECT_EQ(shown, name.substr(0, shown.size()));
        EXPECT_GE(shown.size(), std::min<std::size_t>(name.size(), 500));
    }
    const int big = rowOf(bigName);
    // The 1 MiB publisher comes back as exactly 511 'P's. The read-back stops at its buffer, so
    // the column holds at least that much.
    EXPECT_EQ(listText(big, 1), std::string(511, 'P'));
    const int control = rowOf(controlName);
    // The column shows exactly what formatSize64 gives for 0xFFFFFFFF KB, so the largest DWORD
    // size is neither clamped nor wrapped.
    EXPECT_EQ(listText(control, 3), formatSize64(0xFFFFFFFF));
    EXPECT_EQ(listText(control, 4), "2023/5/7");
    // This checks the stored entry, not the row, so the replacement characters come from the scan
    // itself.
    EXPECT_EQ(viewEntries[rowOf(lonelyName)]->Publisher, "\uFFFD\uFFFD");

    // The window answers: painting the 1 MiB row, sorting, filtering and scrolling each
    // take a moment, not seconds.
    auto timed = [](const char* what, auto&& action) {
        const auto start = std::chrono::steady_clock::now();
        // The action runs first, and pump then drains the messages it queued, so work the window
        // defers is counted in the time too.
        action();
        pump();
        const long long ms = msSince(start);
        std::cout << what << ": " << ms << " ms\n";
        EXPECT_LT(ms, 2000) << what;
    };
    timed("paint the 1 MiB row", [&] {
        // With fPartialOK FALSE the list scrolls until the row is wholly visible. RDW_UPDATENOW
        // paints synchronously, so the painting falls inside the timed span.
        SendMessageW(hwndList, LVM_ENSUREVISIBLE, big, FALSE);
        RedrawWindow(hwndMain, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    });
    timed("select it", [&] { selectRows({rowOf(bigName)}); });
    // Selecting the row with the 40,000-character uninstall string must still enable the Uninstall
    // button.
    EXPECT_TRUE(IsWindowEnabled(hwndUninstall));
    timed("sort by publisher", [] {
        // The message is built as the list view would send it for a header click. iSubItem 1 is
        // the publisher column and iItem is -1 because no row is involved.
        NMLISTVIEW nm{};
        nm.hdr.hwndFrom = hwndList;
        nm.hdr.idFrom = idList;
        nm.hdr.code = LVN_COLUMNCLICK;
        nm.iItem = -1;
        nm.iSubItem = 1;
        SendMessageW(hwndMain, WM_NOTIFY, idList, reinterpret_cast<LPARAM>(&nm));
        RedrawWindow(hwndMain, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    });
    timed("filter", [] {
        // The flag is cleared before the text is set. With the flag still set, filterQuery would
        // discard the text and no filter would apply.
        placeholderShown = false;
        setText(hwndFilter, "qlmhostilegui");
        RedrawWindow(hwndMain, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    });
    EXPECT_EQ(listCount(), 4);
    // Of the four rows, only the control entry has a size, so the shown total is exactly
    // 0xFFFFFFFF KB.
    EXPECT_EQ(getText(hwndStatus), statusText(4, allEntries.size(), 0xFFFFFFFFull, ""));
    timed("scroll through", [] {
        // listCount() is read on every pass, and UpdateWindow paints each scroll position before
        // the next one.
        for (int row = 0; row < listCount(); ++row) {
            SendMessageW(hwndList, LVM_ENSUREVISIBLE, row, FALSE);
            UpdateWindow(hwndList);
        }
    });
    // Another thread gets an answer from the window at once.
    timed("answer another thread", [] {
        DWORD_PTR result = 0;
        LRESULT answered = 0;
        // The window belongs to this thread, so the question has to come from another thread. The
        // sent message is handled only while this thread pumps. SendMessageTimeoutW returns 0 when
        // the 2000 ms run out or the window counts as hung.
        std::thread asker([&] {
            answered = SendMessageTimeoutW(hwndMain, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result);
        });
        // The 3000 ms cap outlasts the asker's 2000 ms timeout, so join never waits on a thread
        // that is still blocked.
        pumpUntil([&] { return answered != 0; }, 3000);
        asker.join();
        EXPECT_NE(answered, 0);
    });

    // The placeholder is restored so that later tests in the same process start with an unfiltered
    // list.
    placeholderShown = true;
    setText(hwndFilter, kFilterPlaceholder);
    pump();
}
