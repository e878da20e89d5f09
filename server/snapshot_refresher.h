// Keeps an instance's snapshot in step with writes made through other instances: a thread
// that waits for the store's change notices (or the interval, when a notice is lost or the
// store has none) and then compares the marks' version, rebuilding the snapshot when it
// moved. While the database is unreachable the last snapshot stays in service.
#pragma once
#include <atomic>
#include <chrono>
#include <thread>

#include "server/service.h"

class SnapshotRefresher {
public:
    // Starts the thread; service must outlive the refresher.
    explicit SnapshotRefresher(MarksService& service,
                               std::chrono::milliseconds interval = std::chrono::milliseconds(500));
    // Stops the thread (within one interval) and waits for it.
    ~SnapshotRefresher();
    SnapshotRefresher(const SnapshotRefresher&) = delete;
    SnapshotRefresher& operator=(const SnapshotRefresher&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
