// The mark commands on the window thread and the worker that writes each to the service.
#include <windows.h>

#include <string>
#include <thread>

#include "inventory/entry.h"
#include "marks/admin_token.h"
#include "marks/mark_set.h"
#include "marks/marking.h"
#include "marks/service_client.h"
#include "ui/main_window_ops.h"
#include "ui/messages.h"
#include "ui/window_util.h"

namespace {
constexpr const char* kNoTokenText = "本机没有服务器 token 配置，无法标记。\n请联系程序提供者。";

// Runs beside the window thread with copies of the program's texts; it reaches shared
// state only through setMarkedEntry, msgBoxThread and a posted msgResort.
void markWorker(MarkWrite write, std::string name, std::string publisher) {
    waitForTurn(write);
    const std::string token = adminTokenCopy();
    const WireError failed = cloudWrite(write.marked ? "/mark" : "/unmark", name, publisher);
    if (refusesToken(failed)) noteTokenRefused(token);
    if (failed) {
        // The box is queued before the undo, so it may be up while the list already shows
        // the undone state.
        msgBoxThread(markFailureText(*failed), "标记失败", MB_ICONWARNING);
        if (const MarkUndo undo = undoAfterFailure(write); undo.needed) {
            setMarkedEntry(name, publisher, undo.marked);
            if (const MarkUndo later = laterCommandSince(write); later.needed)
                setMarkedEntry(name, publisher, later.marked);
        }
        if (hwndMain) PostMessageW(hwndMain, msgResort, 0, 0);
    }
    finishTurn(write, !failed);
}
}  // namespace

void markSelected(bool marked) {
    const std::vector<std::shared_ptr<Entry>> selection = selectedEntries();
    if (selection.empty()) return;
    const std::shared_ptr<Entry> program = selection.front();  // the first row only, like the menu's caption
    // Administrator mode is never on without a token; a command that comes anyway sends
    // nothing.
    if (adminTokenCopy().empty()) {
        msgBox(kNoTokenText, "未配置", MB_ICONWARNING);
        return;
    }
    // The place in the program's line is taken before the list changes, so that a failed
    // earlier write of the same program always sees this command.
    const MarkWrite write = joinMarkLine(program->Name, program->Publisher, marked);
    setMarkedEntry(program->Name, program->Publisher, marked);
    sortEntries();
    applyFilter();
    std::thread(markWorker, write, program->Name, program->Publisher).detach();
    setText(GetDlgItem(hwndMain, idStatus), markStatusText(marked, program->Name));
}
