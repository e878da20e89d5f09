// How workers reach the main window: they store a request under a lock and post a private
// message; these handlers run on the UI thread when the message arrives.
#pragma once

void handleSetStatus();
void handleMsgBox();
