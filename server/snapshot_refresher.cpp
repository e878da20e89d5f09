#include "server/snapshot_refresher.h"

SnapshotRefresher::SnapshotRefresher(MarksService& service, std::chrono::milliseconds interval)
    : thread_([this, &service, interval] {
          while (!stop_) {
              service.store.waitForChange(interval);
              if (stop_) break;
              refreshSnapshot(service);
          }
      }) {}

SnapshotRefresher::~SnapshotRefresher() {
    stop_ = true;
    thread_.join();
}
