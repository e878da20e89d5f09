// Administrator mode: unlocked by a password, it shows the sweep button, keeps the main
// window above other windows and enables the marking commands. UI thread only.
#pragma once
#include <string_view>

// Administrator mode is on. Read by the main window's layout and context menu.
extern bool adminMode;

// The menu command: asks for the password and, when it is accepted and a token is held,
// switches the mode on.
void enterAdminMode();
// The menu command: switches the mode off and forgets the token held in memory (the token
// file stays).
void exitAdminMode();

// Asks for the password with the dialog; true when it matches the configured digest and a
// server token is held (from memory, the token file, or exchanged for the password).
bool checkAdminPassword(std::string_view prompt, std::string_view title);
