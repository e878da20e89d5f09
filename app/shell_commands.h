// The small shell operations behind the context menu: menu lines, the clipboard, opening a
// folder, the administrator check and the elevated relaunch. UI thread.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

// Id 0 appends a separator; any other id a plain text item with that caption.
void appendMenuItem(HMENU menu, int id, std::string_view caption);
// Puts the text on the clipboard as CF_UNICODETEXT; does nothing when the clipboard cannot
// be opened or memory cannot be had.
void copyToClipboard(std::string_view text);
// Opens the path with the shell (for a folder, an Explorer window on it) after expanding
// environment references and trimming. False for an empty path or a failed launch.
bool openInExplorer(std::string_view path);
// Whether the process runs with administrator rights.
bool isElevated();
// Starts this program's own executable with the "runas" verb; false when it could not be
// started, also when the user declined the elevation prompt.
bool relaunchAsAdmin();
// The running executable's path; empty on failure.
std::string currentExePath();
