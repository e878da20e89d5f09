// Marking and unmarking programs as junk on the marks service (administrator mode).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The menu commands: marks (true) or unmarks (false) the first selected program. The list
// shows the change at once; a worker writes it to the service and undoes it when the
// service does not take it.
void markSelected(bool marked);

// The status line after a mark command: "已标记为垃圾：<name>" or "已取消垃圾标记：<name>".
std::string markStatusText(bool marked, std::string_view name);
// The text of the box that tells a refused or failed write, around the client's error.
std::string markFailureText(std::string_view error);

// Writes for one program (same identity of name and publisher) go to the service one at a
// time, in the order the commands were given; writes for different programs go side by
// side. A program's line lives while it has writes waiting or in flight.
//
// The line also knows what the service holds for the program as far as this process has
// seen: the opposite of what the line's first write asks (the menu offers only a change of
// state), then the state of each write the service took.
// A failed write takes the list back to that state, but only when no later command for
// the program has already replaced its change on the list; that later write still goes
// out and decides, and so the list always ends as the service was last told to be.
struct MarkWrite {
    std::string program;      // the program's identity: identOf(name, publisher)
    unsigned long long turn;  // its place in the program's line
    bool marked;              // what it asks for
};

// Takes the next place in the program's line, on the window thread, before the command
// changes the list.
MarkWrite joinMarkLine(std::string_view name, std::string_view publisher, bool marked);
// Blocks the write's worker until every earlier write of the same program has finished.
void waitForTurn(const MarkWrite& write);
// After a failed write: the state to put back on the list, or none when a later command
// already replaced this one's change.
struct MarkUndo {
    bool needed = false;
    bool marked = false;
};
MarkUndo undoAfterFailure(const MarkWrite& write);
// After putting the undo on the list: a command that joined the line meanwhile changed the
// list itself, perhaps before the undo landed; its state is the one to show again.
MarkUndo laterCommandSince(const MarkWrite& write);
// Ends the write's turn, recording what the service now holds when it succeeded, and lets
// the program's next write go.
void finishTurn(const MarkWrite& write, bool succeeded);
// Programs with writes waiting or in flight (for tests).
std::size_t markLinesOpen();
