// Removing a program without running its uninstaller.
#pragma once

// Takes the force worker's residue list off its channel: review, removal, rescan.
void onForceDone();
