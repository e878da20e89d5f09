#include <gtest/gtest.h>

#include <thread>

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

TEST_F(MarkSetTest, PrecomputedIdentsGiveTheSameAnswer) {
    replaceMarkSet({{"", "Junk", "Acme", 0}});
    for (auto [n, p] : {std::pair{"Junk", "Acme"}, {"junk", "Other"}, {"Fine", "Acme"}})
        EXPECT_EQ(isMarkedIdents(identOf(n, p), nameIdent(n)), isMarkedEntry(n, p)) << n;
}

TEST_F(MarkSetTest, ConcurrentReadersAndWriters) {
    std::thread writer([] {
        for (int i = 0; i < 200; ++i) {
            replaceMarkSet({{"", "W", "P", 0}});
            setMarkedEntry("X", "P", i % 2 == 0);
        }
    });
    for (int i = 0; i < 200; ++i) {
        isMarkedEntry("X", "P");
        markCount();
    }
    writer.join();
    EXPECT_TRUE(isMarkedEntry("W", "P"));
}
