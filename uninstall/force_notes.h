// The texts of a force uninstall: its confirmation, its status line while it scans and the
// note it leaves for the rescan.
#pragma once
#include <string>
#include <string_view>

// What the status line ends with when nothing was removed: the review was declined or the
// scan found nothing to review.
inline constexpr std::string_view kForceCancelledNote = "已取消强制卸载";

// The question asked before anything is scanned, naming the one program taken.
std::string forceConfirmText(std::string_view name);
// The status line while the worker scans.
std::string forceScanningText(std::string_view name);
// "强制卸载完成，清理了 %d 项", then the failures (most often files of a program that still
// runs), then the remark for a cancel.
std::string forceRemovalNote(int done, int failed, bool cancelled);
