/*
 * Workers copy a status text or a message-box request into shared state under uiMu and post a
 * private message to the main window. The UI-thread handlers copy the request back out under the
 * same lock and only then call into the window.
 */
#include "app/worker_messages.h"

#include "app/main_window.h"

std::mutex uiMu;
std::string pendingStatus;
std::deque<uiMessage> pendingBoxes;

void setTextThread(std::string_view text) {
    {
        std::lock_guard lock(uiMu);
        pendingStatus.assign(text);
    }
    PostMessageW(hwndMain, msgSetStatus, 0, 0);
}

void msgBoxThread(std::string_view text, std::string_view title, std::uint32_t flags) {
    {
        std::lock_guard lock(uiMu);
        pendingBoxes.push_back({std::string(text), std::string(title), flags});
    }
    PostMessageW(hwndMain, msgShowBox, 0, 0);
}

void setTextThreadNotify(std::string_view text) {
    setTextThread(text);
    PostMessageW(hwndMain, msgRescan, 0, 0);
}

void handleSetStatus() {
    std::string text;
    {
        std::lock_guard lock(uiMu);
        // Only the newest status is kept, so several posts may all show the same last text.
        text = pendingStatus;
    }
    setText(hwndStatus, text);
}

void handleMsgBox() {
    uiMessage box;
    {
        std::lock_guard lock(uiMu);
        if (pendingBoxes.empty()) return;
        box = std::move(pendingBoxes.front());
        pendingBoxes.pop_front();
    }
    msgBox(box.text, box.title, box.flags);
}
