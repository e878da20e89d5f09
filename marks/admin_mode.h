// Administrator mode: unlocked by a password, it shows the sweep button and the marking
// commands.
#pragma once

// The menu command: asks for the password and, when it is accepted, switches the mode on.
void enterAdminMode();
// The menu command: switches the mode off.
void exitAdminMode();
