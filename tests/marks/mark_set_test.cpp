#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "base/sha256.h"
#include "marks/identity.h"
#include "marks/mark_set.h"

namespace {
struct MarkSetTest : ::testing::Test {
    void SetUp() override { replaceMarkSet({}); }
    void TearDown() override { replaceMarkSet({}); }
};
}  // namespace

TEST_F(MarkSetTest, LocalMarkShowsOnSameNameFromAnotherPublisher) {
    setMarkedEntry("Toolbar X", "P1", true);
    EXPECT_EQ(markCount(), 3u);
    EXPECT_TRUE(isMarkedEntry("Toolbar X", "P1"));
    EXPECT_TRUE(isMarkedEntry("  toolbar x ", "P2"));  // through the name identity
    EXPECT_FALSE(isMarkedEntry("Toolbar Y", "P1"));
    setMarkedEntry("Toolbar X", "P1", false);
    EXPECT_EQ(markCount(), 0u);
    EXPECT_FALSE(isMarkedEntry("Toolbar X", "P2"));
    setMarkedEntry("Toolbar X", "P1", false);  // removing absent keys is no error
    EXPECT_EQ(markCount(), 0u);
}

TEST_F(MarkSetTest, UnmarkKeepsAServerMarkOfAnotherPublisher) {
    replaceMarkSet({{"", "Toolbar X", "P2", 0}});
    setMarkedEntry("Toolbar X", "P1", true);
    setMarkedEntry("Toolbar X", "P1", false);
    EXPECT_TRUE(isMarkedEntry("Toolbar X", "P2"));   // its own identity is still there
    EXPECT_FALSE(isMarkedEntry("Toolbar X", "P1"));  // the name identity went with the unmark
}

TEST_F(MarkSetTest, EmptyPublisherFoundThroughIdentWithEmptyPublisher) {
    setMarkedEntry("Lonely", "", true);
    EXPECT_TRUE(isMarked(identOf("Lonely", "")));
    EXPECT_TRUE(isMarkedEntry("Lonely", "  "));
}

TEST_F(MarkSetTest, ServerMarksReplaceTheSet) {
    setMarkedEntry("Local", "L", true);
    replaceMarkSet({{"", "Junk", "Acme", 1}, {"CustomIdent", "Other", "Q", 2}});
    EXPECT_EQ(markCount(), 4u);  // two keys per server mark; the local mark is gone
    EXPECT_FALSE(isMarkedEntry("Local", "L"));
    EXPECT_TRUE(isMarked(identOf("Junk", "Acme")));
    EXPECT_TRUE(isMarked("CustomIdent"));  // kept verbatim
    EXPECT_FALSE(isMarked(identOf("Other", "Q")));
    EXPECT_TRUE(isMarkedEntry("Other", "anyone"));  // found by its name identity alone
    replaceMarkSet({});
    EXPECT_EQ(markCount(), 0u);
    EXPECT_FALSE(isMarkedEntry("Junk", "Acme"));
}

// While hashing fails no program has an identity: marks that arrive or are set then add no
// key that every program would share, and nothing reads as marked.
TEST_F(MarkSetTest, AFailedHashMarksNothing) {
    failHashingForTest(true);
    replaceMarkSet({{"", "Junk", "Acme", 1}, {"0123456789abcdef0123456789abcdef", "Other", "Q", 2}});
    setMarkedEntry("Local", "L", true);
    EXPECT_EQ(markCount(), 1u);  // only the verbatim identity the service supplied
    for (auto [n, p] : {std::pair{"Junk", "Acme"}, {"Local", "L"}, {"Other", "Q"}, {"Anything", ""}}) {
        EXPECT_FALSE(isMarkedEntry(n, p)) << n;
        EXPECT_FALSE(isMarkedIdents(identOf(n, p), nameIdent(n))) << n;
    }
    failHashingForTest(false);
    EXPECT_FALSE(isMarkedEntry("Junk", "Acme"));  // nothing was keyed while it failed
    EXPECT_FALSE(isMarkedEntry("Anything", ""));
}

TEST_F(MarkSetTest, PrecomputedIdentsGiveTheSameAnswer) {
    replaceMarkSet({{"", "Junk", "Acme", 0}});
    for (auto [n, p] : {std::pair{"Junk", "Acme"}, {"junk", "Other"}, {"Fine", "Acme"}})
        EXPECT_EQ(isMarkedIdents(identOf(n, p), nameIdent(n)), isMarkedEntry(n, p)) << n;
}

TEST_F(MarkSetTest, ReadersNeverSeeAHalfDoneReplacementOrMark) {
    // The writer swaps the whole set for one server mark (2 keys) and then marks or unmarks
    // a second program (3 keys more or none). Every change holds the lock for all of its
    // keys, so a reader can only ever count 0 (before the first write), 2 or 5 keys, and
    // once the server mark arrived it is always there: a replacement that let readers in
    // between clearing and refilling would show 0, 1, 3 or 4 keys, or the mark missing.
    constexpr int kReaders = 2;
    std::atomic<bool> stop{false};
    std::atomic<int> readersSawTwo{0}, readersSawFive{0};
    std::vector<std::set<std::size_t>> counts(kReaders);
    std::vector<int> serverMarkMissing(kReaders, 0);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            bool two = false, five = false, arrived = false;
            while (!stop) {
                const std::size_t n = markCount();
                counts[r].insert(n);
                if (n != 0) arrived = true;
                if (arrived && !isMarkedEntry("W", "P")) ++serverMarkMissing[r];
                if (n == 2 && !two) {
                    two = true;
                    ++readersSawTwo;
                }
                if (n == 5 && !five) {
                    five = true;
                    ++readersSawFive;
                }
            }
        });
    }
    std::thread writer([&] {
        // At least 5000 rounds, and on until every reader has seen both sizes (bounded).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 0;; ++i) {
            replaceMarkSet({{"", "W", "P", 0}});
            setMarkedEntry("X", "P", i % 2 == 0);
            const bool seenAll = readersSawTwo == kReaders && readersSawFive == kReaders;
            if ((i >= 5000 && seenAll) || std::chrono::steady_clock::now() > end) break;
        }
        stop = true;
    });
    writer.join();
    for (auto& t : readers) t.join();

    for (int r = 0; r < kReaders; ++r) {
        SCOPED_TRACE(r);
        for (std::size_t n : counts[r]) EXPECT_TRUE(n == 0 || n == 2 || n == 5) << "a reader counted " << n << " keys";
        EXPECT_EQ(serverMarkMissing[r], 0);
    }
    // Both states were really observed, so the checks above were made against both.
    EXPECT_EQ(readersSawTwo.load(), kReaders);
    EXPECT_EQ(readersSawFive.load(), kReaders);
    EXPECT_TRUE(isMarkedEntry("W", "P"));
}
