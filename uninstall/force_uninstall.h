// Removing a program without running its uninstaller.
#pragma once

// The menu command: removes the first selected program's files, keys and registration
// after a confirmation, without running its uninstaller.
void forceRemoveSelected();
// Takes the force worker's residue list off its channel: review, removal, rescan.
void onForceDone();
