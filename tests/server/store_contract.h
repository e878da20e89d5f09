// What every MarkStore must do, written against the interface only. A store joins by
// instantiating the suite with a factory:
//   INSTANTIATE_TEST_SUITE_P(MyStore, StoreContract, testing::Values(StoreFactory{"my", makeMyStore}));
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/store.h"
#include "server_support.h"

// The suite's parameter: a label for the store under test and the way to open it. The label names
// each instantiation in test output.
struct StoreFactory {
    std::string name;
    // A store whose files (if any) live in dir: empty on the first call for a dir, and a
    // second connection to the same data on a later call for the same dir (as another server
    // instance would have).
    std::function<std::unique_ptr<MarkStore>(const std::string& dir)> open;
};
// gtest prints a parameter with this operator when a test fails, so a failure shows the store's
// label instead of raw bytes.
inline std::ostream& operator<<(std::ostream& os, const StoreFactory& f) { return os << f.name; }

// Each test gets a fresh TempDir and a store opened in it, so every test starts from empty data.
// `store` is declared after `dir`, so it is destroyed first and lets go of its files before the
// folder is removed.
class StoreContract : public testing::TestWithParam<StoreFactory> {
protected:
    void SetUp() override {
        // A fatal assertion in SetUp skips the test body, so the tests can dereference `store`
        // without checking it again.
        store = GetParam().open(dir.path());
        ASSERT_NE(store, nullptr);
    }
    // The identifiers in the order listMarks returns them. Calling value() on the listing means
    // the tests assume the listing succeeded.
    std::vector<std::string> idents() {
        std::vector<std::string> out;
        const auto marks = store->listMarks();
        for (const StoredMark& m : marks.value()) out.push_back(m.ident);
        return out;
    }
    TempDir dir;
    std::unique_ptr<MarkStore> store;
};

// Covers the listing order, the rule that the first mark of an ident is kept, and the results of
// removeMark.
TEST_P(StoreContract, MarksAreAddedOnceListedOldestFirstAndRemoved) {
    EXPECT_EQ(store->addMark({"bb", "Second", "P", 200}), true);
    EXPECT_EQ(store->addMark({"cc", "Third", "", 100}), true);
    EXPECT_EQ(store->addMark({"aa", "Same time", "P", 200}), true);
    // Marking again keeps the first name and time.
    EXPECT_EQ(store->addMark({"bb", "Renamed", "Q", 999}), false);
    // The marks are cc at 100, then aa and bb, both at 200. The tie goes by ident rather than by
    // insertion, because bb was added before aa.
    EXPECT_EQ(idents(), (std::vector<std::string>{"cc", "aa", "bb"}));
    // marks[2] is bb, and it still holds the name, publisher and time from its first add, not
    // those of the refused second add.
    const auto marks = store->listMarks().value();
    EXPECT_EQ(marks[2].name, "Second");
    EXPECT_EQ(marks[2].publisher, "P");
    EXPECT_EQ(marks[2].at, 200);

    EXPECT_EQ(store->removeMark("aa"), true);
    // Removing an ident that is already gone gives false, the same as removing one that never
    // existed.
    EXPECT_EQ(store->removeMark("aa"), false);
    EXPECT_EQ(store->removeMark("zz"), false);
    EXPECT_EQ(idents(), (std::vector<std::string>{"cc", "bb"}));
}

TEST_P(StoreContract, MarksKeepTheirTextExactly) {
    // Non-ASCII text, double quotes, a backslash and a tab must come back byte for byte, whatever
    // quoting or escaping the store uses.
    const StoredMark m{"id", "小狐翻译 \"quoted\" \\ tab\t", "小狐科技", 1700000000};
    ASSERT_EQ(store->addMark(m), true);
    const auto marks = store->listMarks().value();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].name, m.name);
    EXPECT_EQ(marks[0].publisher, m.publisher);
    EXPECT_EQ(marks[0].at, m.at);
}

// The batch has four marks. bb already exists and the second aa repeats one earlier in the batch,
// so only aa and cc are added and the count is 2. The first aa's text contains quotes, a
// backslash, braces, commas and NULL, which a batched statement must not mangle.
TEST_P(StoreContract, ManyMarksAreAddedAtOnceKeepingTheFirstOfEachIdent) {
    ASSERT_EQ(store->addMark({"bb", "Already there", "", 1}), true);
    const std::vector<StoredMark> seed{
        {"aa", "Quote \" backslash \\ braces {x,y} comma, NULL", "小狐科技", 5},
        {"bb", "Not this one", "", 5},
        {"cc", "", "", 6},
        {"aa", "Nor this duplicate", "", 7},
    };
    EXPECT_EQ(store->addMarks(seed), 2);
    const auto marks = store->listMarks().value();
    ASSERT_EQ(marks.size(), 3u);
    // Listed by time, the marks are bb at 1, aa at 5 and cc at 6.
    EXPECT_EQ(marks[0].name, "Already there");
    EXPECT_EQ(marks[1].ident, "aa");
    EXPECT_EQ(marks[1].name, seed[0].name);
    EXPECT_EQ(marks[1].publisher, "小狐科技");
    EXPECT_EQ(marks[2].ident, "cc");
    EXPECT_EQ(marks[2].at, 6);
    EXPECT_EQ(store->addMarks({}), 0);
}

// A token is valid only strictly before its expiry: d1, which expires at 1000, is valid at 999 and
// not at 1000.
TEST_P(StoreContract, TokensAreValidUntilTheirExpiry) {
    ASSERT_TRUE(store->addToken("d1", 1000));
    ASSERT_TRUE(store->addToken("d2", 5000));
    EXPECT_EQ(store->tokenValid("d1", 999), true);
    EXPECT_EQ(store->tokenValid("d1", 1000), false);
    EXPECT_EQ(store->tokenValid("unknown", 0), false);
    // The purge at 1000 drops d1, since its expiry is not after 1000. d2, which expires at 5000,
    // stays.
    ASSERT_TRUE(store->purge(1000, 0));
    EXPECT_EQ(store->tokenValid("d1", 0), false);  // purged, not only expired
    EXPECT_EQ(store->tokenValid("d2", 1000), true);
}

// The arguments are the key, its expiry and the current time. A key is accepted when no entry for
// it exists or its entry has expired at that time.
TEST_P(StoreContract, ReplayKeysAreAcceptedOnceUntilTheyExpire) {
    EXPECT_EQ(store->insertReplayOnce("k1", 1600, 1000), true);
    EXPECT_EQ(store->insertReplayOnce("k1", 1601, 1001), false);
    EXPECT_EQ(store->insertReplayOnce("k2", 1601, 1001), true);
    // Refused, because k1 still expires at 1600. The refused call does not extend the expiry to
    // 1700, as the next line shows.
    EXPECT_EQ(store->insertReplayOnce("k1", 1700, 1599), false);
    // Expired entries are dropped on the way, so the key is new again.
    EXPECT_EQ(store->insertReplayOnce("k1", 2200, 1600), true);
    EXPECT_EQ(store->insertReplayOnce("k1", 2200, 1601), false);
    ASSERT_TRUE(store->purge(2200, 0));
    EXPECT_EQ(store->insertReplayOnce("k1", 2800, 2200), true);
}

// failuresSince(t) counts the failures logged at or after t. Here they are at 100, 101, 102 and
// 200, so t=0 gives 4, t=101 gives 3 and t=201 gives 0.
TEST_P(StoreContract, AuthFailuresCountPerAddressAndGlobally) {
    // An address with no record gives a record with count 0, not a failed lookup.
    EXPECT_EQ(store->authFailures("10.0.0.1")->count, 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->recordAuthFailure("10.0.0.1", 100 + i));
    const auto a = store->recordAuthFailure("10.0.0.2", 200);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->count, 1);
    EXPECT_EQ(a->lastAt, 200);
    EXPECT_EQ(store->authFailures("10.0.0.1")->count, 3);
    EXPECT_EQ(store->authFailures("10.0.0.1")->lastAt, 102);
    EXPECT_EQ(store->failuresSince(0), 4);
    EXPECT_EQ(store->failuresSince(101), 3);
    EXPECT_EQ(store->failuresSince(201), 0);

    // A success clears the address, not the global count.
    ASSERT_TRUE(store->clearAuthFailures("10.0.0.1"));
    EXPECT_EQ(store->authFailures("10.0.0.1")->count, 0);
    EXPECT_EQ(store->failuresSince(0), 4);

    ASSERT_TRUE(store->purge(300, 150));
    EXPECT_EQ(store->authFailures("10.0.0.2")->count, 1);
    EXPECT_EQ(store->failuresSince(0), 1);
    // With a cutoff of 201, the entry at 200 and the address record last seen at 200 go as well.
    ASSERT_TRUE(store->purge(300, 201));
    EXPECT_EQ(store->authFailures("10.0.0.2")->count, 0);
    EXPECT_EQ(store->failuresSince(0), 0);
}

// Four threads share one store object, and each writes its own idents and its own address. The
// totals must be exact: 200 marks, 200 logged failures and 50 per address.
TEST_P(StoreContract, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                store->addMark({id, id, "", i});
                store->recordAuthFailure("addr" + std::to_string(t), i);
                store->insertReplayOnce(id, 10000, i);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(store->listMarks()->size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(store->failuresSince(0), kThreads * kEach);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(store->authFailures("addr" + std::to_string(t))->count, kEach);
}

TEST_P(StoreContract, TheMarksVersionMovesWithEveryChangeOfTheMarksAndNothingElse) {
    auto version = [&] { return store->marksVersion().value(); };
    std::int64_t v = version();
    // Reports whether the version differs from the last one seen and remembers the new one, so
    // each check covers only the steps since the previous check.
    auto moved = [&] {
        const std::int64_t now = version();
        const bool changed = now != v;
        v = now;
        return changed;
    };
    ASSERT_EQ(store->addMark({"aa", "A", "", 1}), true);
    EXPECT_TRUE(moved());
    ASSERT_EQ(store->addMark({"aa", "A again", "", 2}), false);
    EXPECT_FALSE(moved());
    ASSERT_EQ(store->removeMark("zz"), false);
    EXPECT_FALSE(moved());
    ASSERT_TRUE(store->addToken("d", 100));
    ASSERT_EQ(store->insertReplayOnce("k", 100, 1), true);
    ASSERT_TRUE(store->recordAuthFailure("10.0.0.1", 1));
    // The refused add, the refused removal, and writes to tokens, replays and failures must all
    // leave the version unchanged, purge included.
    ASSERT_TRUE(store->purge(1000, 1000));
    EXPECT_FALSE(moved());
    ASSERT_EQ(store->removeMark("aa"), true);
    EXPECT_TRUE(moved());
    // Back to no marks, yet not back to the first version: the number never repeats.
    ASSERT_EQ(store->addMark({"bb", "B", "", 3}), true);
    EXPECT_TRUE(moved());
}

// What several server instances rely on: each has its own connection, and everything that
// must hold across them is decided by the data they share.
TEST_P(StoreContract, ASecondConnectionSharesMarksTokensReplaysAndFailures) {
    // The factory's contract makes this a second connection to the same data, as another server
    // instance would have.
    auto other = GetParam().open(dir.path());
    ASSERT_NE(other, nullptr);
    const std::int64_t before = store->marksVersion().value();
    ASSERT_EQ(other->addMark({"aa", "Through the other", "P", 7}), true);
    EXPECT_NE(store->marksVersion().value(), before);
    // Both connections must report one version, since it is read from shared data.
    EXPECT_EQ(store->marksVersion(), other->marksVersion());
    EXPECT_EQ(idents(), std::vector<std::string>{"aa"});

    ASSERT_TRUE(other->addToken("digest", 100));
    EXPECT_EQ(store->tokenValid("digest", 99), true);

    EXPECT_EQ(store->insertReplayOnce("key", 700, 100), true);
    // The key was taken through `store`, so `other` must refuse it.
    EXPECT_EQ(other->insertReplayOnce("key", 701, 101), false);

    ASSERT_TRUE(store->recordAuthFailure("10.0.0.9", 50));
    const auto second = other->recordAuthFailure("10.0.0.9", 51);
    ASSERT_TRUE(second);
    // Failures recorded through different connections add up for the same address: 2.
    EXPECT_EQ(second->count, 2);
    EXPECT_EQ(store->failuresSince(0), 2);
}

// Both connections insert the same 40 keys at once, with the same expiry and time. Each key must
// be accepted exactly once across the two.
TEST_P(StoreContract, TwoConnectionsRacingForOneReplayKeyLetOneWin) {
    auto other = GetParam().open(dir.path());
    ASSERT_NE(other, nullptr);
    constexpr int kKeys = 40;
    std::vector<int> wins(kKeys, 0);
    std::mutex winsMu;
    auto race = [&](MarkStore& s) {
        for (int i = 0; i < kKeys; ++i)
            if (s.insertReplayOnce("race-" + std::to_string(i), 1000, 10) == true) {
                // Both threads write to `wins`, so the increments are serialised.
                std::lock_guard lock(winsMu);
                ++wins[static_cast<std::size_t>(i)];
            }
    };
    // std::ref passes the stores by reference, because std::thread would otherwise copy its
    // arguments.
    std::thread a(race, std::ref(*store)), b(race, std::ref(*other));
    a.join();
    b.join();
    for (int i = 0; i < kKeys; ++i) EXPECT_EQ(wins[static_cast<std::size_t>(i)], 1) << "key " << i;
}
