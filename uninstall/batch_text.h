// The texts of a batch uninstall: the question asked before it starts, the progress lines
// and the summary it leaves on the status line.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Names beyond this many are summed up in one "…等共 %d 个" line: the box has to fit on
// the screen.
inline constexpr std::size_t kBatchListedNames = 15;

// The confirmation for the programs that will run, in order.
std::string batchConfirmText(const std::vector<std::string>& names);
// The names as a confirmation lists them: "%d. %s\n" for each of the first
// kBatchListedNames, then "…等共 %d 个\n" with the whole count when there are more.
std::string numberedNames(const std::vector<std::string>& names);

// "正在卸载 %d/%d：%s" and "正在清理残留 %d/%d：%s"; index counts from 1.
std::string batchUninstallingText(int index, int count, std::string_view name);
std::string batchCleaningText(int index, int count, std::string_view name);

struct BatchCounts {
    int total = 0;         // programs whose uninstaller the batch ran
    int failed = 0;        // of those, started not at all or left a registration it could not delete
    int removed = 0;       // residue items removed
    int removeFailed = 0;  // residue items that could not be removed
    int skipped = 0;       // selected programs without an uninstall command
};

// The batch's last status text, ending in "，正在刷新…".
std::string batchSummary(const BatchCounts& counts);
// The summary as it stays after the rescan, without the remark that a rescan is running.
std::string batchNote(std::string_view summary);
