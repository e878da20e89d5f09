// The one-slot hand-over between a worker and the UI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/channel.h"

using namespace std::chrono_literals;

namespace {

// Waits up to a bound for a flag; a hang in the code under test fails the test instead of
// hanging it.
bool waitFor(const std::atomic<bool>& flag, std::chrono::milliseconds bound = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The two ways of taking a value off the slot; the tests below run with each.
struct Taker {
    const char* name;
    std::optional<int> (*take)(OneSlot<int>&);
};
const Taker kTakers[] = {
    {"tryTake", [](OneSlot<int>& ch) { return ch.tryTake(); }},
    {"take", [](OneSlot<int>& ch) { return std::optional<int>(ch.take()); }},
};

}  // namespace

TEST(OneSlot, TryTakeOnAnEmptySlotAnswersAtOnce) {
    OneSlot<int> ch;
    std::atomic<bool> answered{false};
    std::optional<int> got = 0;
    std::thread taker([&] {
        got = ch.tryTake();
        answered = true;
    });
    const bool quick = waitFor(answered, 2000ms);
    // A tryTake that waited for a value would still be waiting: give it one so the thread
    // can end and the failure is reported instead of hanging the test.
    if (!quick) ch.put(99);
    taker.join();
    EXPECT_TRUE(quick) << "tryTake waited on an empty slot";
    EXPECT_FALSE(got.has_value());
}

TEST(OneSlot, APutValueIsTakenOnceAndTheSlotIsReusable) {
    for (const Taker& t : kTakers) {
        SCOPED_TRACE(t.name);
        OneSlot<int> ch;
        for (int i = 1; i <= 3; ++i) {
            ch.put(i);
            EXPECT_EQ(t.take(ch), i);
            EXPECT_FALSE(ch.tryTake().has_value());  // taken off, not copied
        }
    }
}

TEST(OneSlot, TakeWaitsForAValueFromAnotherThread) {
    OneSlot<int> ch;
    std::atomic<bool> taken{false};
    int got = 0;
    std::thread consumer([&] {
        got = ch.take();
        taken = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(taken.load());  // nothing there yet: still waiting
    ch.put(42);
    EXPECT_TRUE(waitFor(taken));
    consumer.join();
    EXPECT_EQ(got, 42);
}

TEST(OneSlot, ASecondPutWaitsUntilTheFirstValueIsTaken) {
    for (const Taker& t : kTakers) {
        SCOPED_TRACE(t.name);
        OneSlot<int> ch;
        ch.put(1);
        std::atomic<bool> secondDone{false};
        std::thread producer([&] {
            ch.put(2);
            secondDone = true;
        });
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(secondDone.load()) << "a put into a full slot returned";
        // The first value is still the one waiting; taking it lets the second in.
        EXPECT_EQ(t.take(ch), 1);
        EXPECT_TRUE(waitFor(secondDone));
        producer.join();
        EXPECT_EQ(ch.take(), 2);
        EXPECT_FALSE(ch.tryTake().has_value());
    }
}

TEST(OneSlot, MoveOnlyValuesAreMovedThrough) {
    OneSlot<std::unique_ptr<std::string>> ch;
    auto p = std::make_unique<std::string>("值");
    const std::string* raw = p.get();
    ch.put(std::move(p));
    auto out = ch.tryTake();
    ASSERT_TRUE(out.has_value());
    ASSERT_NE(*out, nullptr);
    EXPECT_EQ(out->get(), raw);  // the same object, not a copy
    EXPECT_EQ(**out, "值");

    ch.put(std::make_unique<std::string>("second"));
    std::unique_ptr<std::string> taken = ch.take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, "second");
}

TEST(OneSlot, ManyValuesFromAWorkerArriveInOrder) {
    OneSlot<int> ch;
    constexpr int kCount = 200;
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) ch.put(i);
    });
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(ch.take(), i);
    producer.join();
    EXPECT_FALSE(ch.tryTake().has_value());
}
