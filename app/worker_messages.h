// How workers reach the main window: they store a request under uiMu and post a private
// message; the handlers run on the UI thread when the message arrives. uiMu is held only
// while copying, never across a post or a window call.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "ui/main_window_ops.h"

struct uiMessage {
    std::string text;
    std::string title;
    std::uint32_t flags = 0;  // MessageBoxW style; MB_SETFOREGROUND is added when shown
};

extern std::mutex uiMu;
extern std::string pendingStatus;           // the newest requested status text
extern std::deque<uiMessage> pendingBoxes;  // boxes waiting, oldest first

// Any thread: setTextThread, msgBoxThread and setTextThreadNotify (ui/main_window_ops.h).
// UI thread.
void handleSetStatus();
void handleMsgBox();
