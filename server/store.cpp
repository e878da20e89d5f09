/*
 * Default bodies for MarkStore's two overridable operations: a change wait that only sleeps out
 * its timeout, and a bulk add built on addMark.
 */
#include "server/store.h"

#include <thread>

bool MarkStore::waitForChange(std::chrono::milliseconds timeout) {
    std::this_thread::sleep_for(timeout);
    return false;
}

std::optional<std::int64_t> MarkStore::addMarks(const std::vector<StoredMark>& marks) {
    std::int64_t added = 0;
    for (const StoredMark& m : marks) {
        const auto r = addMark(m);
        if (!r) return std::nullopt;
        added += *r ? 1 : 0;
    }
    return added;
}
