// The client against the real reference server on loopback (started by the test fixture
// with a fresh database): the token exchange, marks written and withdrawn, and a copy of
// Quillmore whose next scan shows what was written.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>

#include "base/text.h"
#include "marks/admin_token.h"
#include "marks/identity.h"
#include "marks/mark_set.h"
#include "marks/service_client.h"
#include "marks/settings.h"
#include "support/entries.h"
#include "support/gui.h"

namespace {
std::string serverFile(const char* name) {
    std::ifstream f(std::string("Z:") + QLM_MARKS_SERVER_DIR + "/" + name);
    std::string line;
    std::getline(f, line);
    return line;
}

const cloudMark* findMark(const std::vector<cloudMark>& marks, const std::string& name) {
    auto it = std::find_if(marks.begin(), marks.end(), [&](const cloudMark& m) { return m.Name == name; });
    return it == marks.end() ? nullptr : &*it;
}

struct MarksService : ::testing::Test {
    void SetUp() override {
        url = trim(serverFile("url"));
        password = serverFile("password");
        ASSERT_FALSE(url.empty()) << "the marks server's address was not found";
        ASSERT_FALSE(password.empty());
        setServerBaseURLForTest(url);
        setAdminToken("");
    }
    void TearDown() override {
        setAdminToken("");
        setServerBaseURLForTest("");
        replaceMarkSet({});
    }
    // A token from the server for the right password.
    void logIn() {
        const TokenOutcome got = exchangeToken(password);
        ASSERT_FALSE(got.error) << *got.error;
        ASSERT_EQ(got.token.size(), 64u);
        setAdminToken(got.token);
    }
    std::string url, password;
};
}  // namespace

TEST_F(MarksService, ATokenOnlyForTheRightPassword) {
    for (const std::string& wrong : {std::string(), password + " ", std::string("guess")}) {
        const TokenOutcome got = exchangeToken(wrong);
        ASSERT_TRUE(got.error) << "accepted " << wrong;
        EXPECT_EQ(got.error->rfind("服务器返回 401: ", 0), 0u) << *got.error;
        EXPECT_TRUE(got.token.empty());
    }
    // Without a token nothing is written.
    EXPECT_EQ(cloudWrite("/mark", "Nope", "P"), std::optional<std::string>(kNoTokenError));
    logIn();
}

TEST_F(MarksService, MarkAndUnmarkRoundTrip) {
    logIn();
    // Characters the body has to escape, and ones it carries as they are.
    const std::string name = "E2E \"工具\" \\ 条\t", publisher = "发布者 Ltd.\u00a0";
    ASSERT_EQ(cloudWrite("/mark", name, publisher), std::nullopt);

    FetchOutcome got = fetchMarks();
    ASSERT_FALSE(got.error) << *got.error;
    const cloudMark* m = findMark(got.marks, name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Publisher, publisher);
    EXPECT_EQ(m->Ident, identOf(name, publisher));  // one identity rule on both sides
    EXPECT_GT(m->At, 1700000000);

    // The refresh's view of it: the program is marked, whoever publishes a same-named copy.
    replaceMarkSet(got.marks);
    EXPECT_TRUE(isMarkedEntry(name, publisher));
    EXPECT_TRUE(isMarkedEntry(" e2e \"工具\" \\ 条 ", "someone else"));

    // The unmark matches the mark by normalised name and publisher.
    ASSERT_EQ(cloudWrite("/unmark", " e2e \"工具\" \\ 条", "发布者 ltd."), std::nullopt);
    got = fetchMarks();
    ASSERT_FALSE(got.error) << *got.error;
    EXPECT_EQ(findMark(got.marks, name), nullptr);
}

TEST_F(MarksService, AStaleOrForeignTokenWritesNothing) {
    logIn();
    const std::string good = adminTokenCopy();
    std::string other = good;
    other[0] = other[0] == 'a' ? 'b' : 'a';
    setAdminToken(other);
    const WireError refused = cloudWrite("/mark", "Foreign", "P");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->rfind("服务器返回 401: ", 0), 0u) << *refused;
    const FetchOutcome got = fetchMarks();
    ASSERT_FALSE(got.error) << *got.error;
    EXPECT_EQ(findMark(got.marks, "Foreign"), nullptr);
}

// What another running copy sees: its next scan's refresh brings the new mark, and the
// marked program is drawn on top; after the unmark the next scan takes it away again.
TEST_F(MarksService, TheNextScanShowsAMarkWrittenElsewhere) {
    ASSERT_TRUE(testMainWindow());
    auto entries = [] {
        return EntryList{makeEntry("Aurora Editor", "Aurora"), makeEntry("Toolbar Plus", "Adware Co"),
                         makeEntry("Zen Player", "Zen")};
    };
    auto names = [] {
        std::vector<std::string> out;
        for (int i = 0; i < listCount(); ++i) out.push_back(listText(i, 0));
        return out;
    };
    ASSERT_TRUE(deliverScan(entries()));
    EXPECT_EQ(names().front(), "Aurora Editor");

    logIn();
    ASSERT_EQ(cloudWrite("/mark", "Toolbar Plus", "Adware Co"), std::nullopt);
    ASSERT_TRUE(deliverScan(entries()));
    ASSERT_TRUE(pumpUntil([&] { return names().front() == "◆ Toolbar Plus"; }, 10000)) << names().front();
    EXPECT_EQ(names(), (std::vector<std::string>{"◆ Toolbar Plus", "Aurora Editor", "Zen Player"}));

    ASSERT_EQ(cloudWrite("/unmark", "Toolbar Plus", "Adware Co"), std::nullopt);
    ASSERT_TRUE(deliverScan(entries()));
    ASSERT_TRUE(pumpUntil([&] { return names().front() == "Aurora Editor"; }, 10000)) << names().front();
}
