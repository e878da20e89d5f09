#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "marks/mark_set.h"
#include "marks/marks_refresh.h"
#include "marks/service_client.h"
#include "marks/settings.h"
#include "ui/messages.h"
#include "ui/window_util.h"

namespace {
// Refreshes can overlap (two scans in quick succession, or administrator mode entered
// during one). Each carries its start number, and a reply is applied only when no later
// refresh has been applied already, so an old list never replaces a newer one.
std::atomic<unsigned long long> refreshesStarted{0};
std::mutex appliedMu;
unsigned long long lastApplied = 0;

void refreshWorker(unsigned long long seq) {
    FetchOutcome got = fetchMarks();
    if (got.error) return;  // silent: the set and every highlight stay as they were
    {
        std::lock_guard lock(appliedMu);
        if (seq < lastApplied) return;
        lastApplied = seq;
        applyMarks(got.marks);  // takes markMu inside; appliedMu orders whole refreshes
    }
    if (hwndMain) PostMessageW(hwndMain, msgResort, 0, 0);
}
}  // namespace

void startMarksRefresh() {
    // A build without a service address has nothing to fetch.
    if (serverBaseURL().empty()) return;
    const unsigned long long seq = ++refreshesStarted;
    std::thread(refreshWorker, seq).detach();
}
