// The portable half of marking: the texts the user reads, and the line that sends one
// program's writes in command order and decides what a failed write puts back on the list.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "marks/marking.h"

TEST(MarkingTexts, StatusAndFailureTexts) {
    EXPECT_EQ(markStatusText(true, "Toolbar Plus"), "已标记为垃圾：Toolbar Plus");
    EXPECT_EQ(markStatusText(false, "画图 3D"), "已取消垃圾标记：画图 3D");
    EXPECT_EQ(markFailureText("服务器返回 500: oops"), "同步到服务器失败：服务器返回 500: oops\n\n本地显示已改动，但服务器没有保存。");
    EXPECT_EQ(markFailureText(""), "同步到服务器失败：\n\n本地显示已改动，但服务器没有保存。");
}

namespace {
struct Command {
    bool marked;
    bool accepted;  // the service takes the write
};

// Gives the commands one after another (as a user does while the first write is still on
// its way), then lets the service answer each in turn as the mark worker does, and returns
// what the list shows at the end.
bool listAfter(const std::vector<Command>& commands) {
    const char* name = "Line Test";
    const char* publisher = "Pub";
    std::vector<MarkWrite> writes;
    bool shown = false;
    for (const Command& c : commands) {
        writes.push_back(joinMarkLine(name, publisher, c.marked));
        shown = c.marked;  // markSelected changes the list at once
    }
    for (std::size_t i = 0; i < writes.size(); ++i) {
        waitForTurn(writes[i]);
        if (!commands[i].accepted) {
            if (const MarkUndo undo = undoAfterFailure(writes[i]); undo.needed) {
                shown = undo.marked;
                if (const MarkUndo later = laterCommandSince(writes[i]); later.needed) shown = later.marked;
            }
        }
        finishTurn(writes[i], commands[i].accepted);
    }
    return shown;
}

// What the service holds after the commands: the last write it took, else what the
// program was before the first command (the opposite of what it asked).
bool serviceAfter(const std::vector<Command>& commands) {
    bool held = !commands.front().marked;
    for (const Command& c : commands)
        if (c.accepted) held = c.marked;
    return held;
}
}  // namespace

// The list always ends as the service was last told to be, whichever writes fail.
TEST(MarkLine, TheListEndsAsTheServiceHoldsIt) {
    struct Case {
        std::vector<Command> commands;
        bool expected;
    };
    const Case cases[] = {
        {{{true, true}}, true},
        {{{true, false}}, false},
        {{{false, false}}, true},
        {{{false, true}}, false},
        {{{true, true}, {false, true}}, false},
        {{{true, false}, {false, true}}, false},
        // Both refused: the first write's undo finds its change replaced by the unmark, the
        // unmark's undo goes back to what the service holds: not marked. Undoing each
        // write by its own opposite would leave the program marked, which the service
        // never heard of.
        {{{true, false}, {false, false}}, false},
        {{{true, true}, {false, false}}, true},
        {{{false, false}, {true, false}}, true},
        {{{true, true}, {false, false}, {true, false}}, true},
        {{{true, false}, {false, true}, {true, false}}, false},
        {{{true, false}, {false, false}, {true, true}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case with " << c.commands.size() << " commands, first "
                                        << c.commands.front().marked << c.commands.front().accepted);
        EXPECT_EQ(listAfter(c.commands), c.expected);
        EXPECT_EQ(markLinesOpen(), 0u) << "a finished line stays open";
    }
    // Every mix of accepted and refused in alternating chains of up to four commands.
    for (int length = 1; length <= 4; ++length) {
        for (int outcome = 0; outcome < (1 << length); ++outcome) {
            for (const bool firstMarks : {true, false}) {
                std::vector<Command> commands;
                for (int i = 0; i < length; ++i) commands.push_back({(i % 2 == 0) == firstMarks, ((outcome >> i) & 1) != 0});
                SCOPED_TRACE(testing::Message() << "length " << length << " outcome " << outcome << " first " << firstMarks);
                EXPECT_EQ(listAfter(commands), serviceAfter(commands));
            }
        }
    }
}

// A command given while a failed write is putting its undo on the list: its own state wins.
TEST(MarkLine, ACommandDuringTheUndoKeepsItsState) {
    const MarkWrite first = joinMarkLine("Race", "P", true);
    waitForTurn(first);
    const MarkUndo undo = undoAfterFailure(first);
    ASSERT_TRUE(undo.needed);
    EXPECT_FALSE(undo.marked);
    EXPECT_FALSE(laterCommandSince(first).needed) << "no command came";
    // The user marks again before the worker has checked (markSelected joins, then marks).
    const MarkWrite second = joinMarkLine("Race", "P", true);
    const MarkUndo later = laterCommandSince(first);
    ASSERT_TRUE(later.needed);
    EXPECT_TRUE(later.marked);
    finishTurn(first, false);
    waitForTurn(second);
    finishTurn(second, true);
    EXPECT_EQ(markLinesOpen(), 0u);
}

// One writer per program: the second write of a program waits for the first to finish;
// a write of another program does not. The same program is the same identity, however its
// name and publisher are spaced or cased.
TEST(MarkLine, OneWriterPerProgramOthersInParallel) {
    const MarkWrite first = joinMarkLine("Toolbar Plus", "Adware Co", true);
    const MarkWrite second = joinMarkLine("  toolbar PLUS ", "ADWARE co", false);
    const MarkWrite other = joinMarkLine("Toolbar Plus", "Another Co", true);
    EXPECT_EQ(second.program, first.program);
    EXPECT_NE(other.program, first.program);
    EXPECT_EQ(markLinesOpen(), 2u);

    waitForTurn(first);
    std::atomic<bool> secondWent{false}, otherWent{false};
    std::thread secondWorker([&] {
        waitForTurn(second);
        secondWent = true;
        finishTurn(second, true);
    });
    std::thread otherWorker([&] {
        waitForTurn(other);
        otherWent = true;
        finishTurn(other, true);
    });
    otherWorker.join();  // returns although the first write of Toolbar Plus is still out
    EXPECT_TRUE(otherWent);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(secondWent) << "the second write went while the first was still out";
    finishTurn(first, true);
    secondWorker.join();
    EXPECT_TRUE(secondWent);
    EXPECT_EQ(markLinesOpen(), 0u);
}
