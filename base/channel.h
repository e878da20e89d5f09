// A one-slot hand-over between a worker and the UI thread. The worker puts exactly one
// value and then posts the matching window message; the handler takes it off. A put
// blocks while the slot is full, so at most one result waits at a time.
#pragma once
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

template <typename T>
class OneSlot {
public:
    void put(T value) {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [this] { return !slot_.has_value(); });
        slot_.emplace(std::move(value));
        changed_.notify_all();
    }
    // Takes the value if one is waiting; never blocks (the UI thread must not).
    std::optional<T> tryTake() {
        std::optional<T> out;
        {
            std::lock_guard lock(mu_);
            out.swap(slot_);
        }
        if (out) changed_.notify_all();
        return out;
    }
    // Waits for a value (workers and tests only).
    T take() {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [this] { return slot_.has_value(); });
        T v = std::move(*slot_);
        slot_.reset();
        changed_.notify_all();
        return v;
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::optional<T> slot_;
};
