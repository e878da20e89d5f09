// The main window's operations that the windows of the subsystems call after changing what
// the main window shows. Declared here, below every subsystem, so that none of them needs
// the main window's own headers; app/ defines them.
#pragma once

// Places every control for the current client size, DPI and administrator mode.
void layout();
// Rewrites the status line from the list's counts (and the one-shot note).
void updateStatus();
