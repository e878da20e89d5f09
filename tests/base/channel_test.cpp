// The one-slot hand-over between a worker and the UI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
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

}  // namespace

TEST(OneSlot, TryTakeOnEmptyGivesNothingAndDoesNotBlock) {
    OneSlot<int> ch;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ch.tryTake().has_value());
    EXPECT_FALSE(ch.tryTake().has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(OneSlot, PutThenTryTakeGivesTheValueOnce) {
    OneSlot<std::string> ch;
    ch.put("扫描结果");
    const auto v = ch.tryTake();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, "扫描结果");
    EXPECT_FALSE(ch.tryTake().has_value());  // taken off, not copied
}

TEST(OneSlot, PutThenTakeAndTheSlotIsReusable) {
    OneSlot<int> ch;
    for (int i = 1; i <= 3; ++i) {
        ch.put(i);
        EXPECT_EQ(ch.take(), i);
        EXPECT_FALSE(ch.tryTake().has_value());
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

TEST(OneSlot, SecondPutBlocksUntilTheSlotIsEmptied) {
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
    const auto first = ch.tryTake();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, 1);
    EXPECT_TRUE(waitFor(secondDone));
    producer.join();
    EXPECT_EQ(ch.take(), 2);
    EXPECT_FALSE(ch.tryTake().has_value());
}

TEST(OneSlot, TakeAlsoReleasesABlockedPut) {
    OneSlot<int> ch;
    ch.put(7);
    std::atomic<bool> secondDone{false};
    std::thread producer([&] {
        ch.put(8);
        secondDone = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(secondDone.load());
    EXPECT_EQ(ch.take(), 7);
    EXPECT_TRUE(waitFor(secondDone));
    producer.join();
    EXPECT_EQ(ch.take(), 8);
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
