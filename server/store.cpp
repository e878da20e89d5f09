#include "server/store.h"

#include <thread>

bool MarkStore::waitForChange(std::chrono::milliseconds timeout) {
    std::this_thread::sleep_for(timeout);
    return false;
}
