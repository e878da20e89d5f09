// The status-line notes an uninstall leaves for the next rescan.
#pragma once
#include <string>

// What happened to a registration the uninstaller left behind: 1 deleted here, -1 the
// deletion failed. Empty for 0: the note stays as it was.
std::string registrationNote(int cleanup);
// "已清理 %d 项残留", then "，%d 项失败" when any failed, then the remark for a cancel.
std::string removalNote(int done, int failed, bool cancelled);
