// The marks refresh that follows every scan, in the real main window against the scripted
// server: the service's list replaces the marks and the marked program moves to the top; a
// refresh that fails changes nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include "marks/mark_set.h"
#include "app/program_list.h"
#include "marks/settings.h"
#include "ui/window_util.h"
#include "support/entries.h"
#include "support/gui.h"
#include "support/scripted_server.h"

namespace {
// The scripted server's marks list holds one mark: "画图" from publisher "P".
EntryList fixture() {
    return {makeEntry("Alpha", "acme"), makeEntry("画图", "Another publisher"), makeEntry("Zeta", "Z")};
}

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int i = 0; i < listCount(); ++i) out.push_back(listText(i, 0));
    return out;
}

// Waits until the server has seen the tag's requests, and a while for the client to have
// handled the answers and the window what a refresh posts. (A failed refresh has nothing to
// wait for; the test ends with a refresh that does apply, which shows they still run.)
void settle(const std::string& tag, std::size_t requests) {
    ASSERT_TRUE(pumpUntil([&] { return requestsSeen(tag).size() >= requests; }, 10000));
    for (int i = 0; i < 50; ++i) {
        pump();
        Sleep(10);
    }
}

struct MarksRefresh : ::testing::Test {
    void SetUp() override {
        ASSERT_FALSE(scriptedServer().empty()) << "scripted server address not found";
        ASSERT_TRUE(testMainWindow());
        replaceMarkSet({});
    }
    void TearDown() override {
        setServerBaseURLForTest("");
        replaceMarkSet({});
    }
};
}  // namespace

TEST_F(MarksRefresh, AScanFetchesTheMarksAndTheMarkedProgramGoesToTheTop) {
    useScenario("okmarks");
    ASSERT_TRUE(deliverScan(fixture()));
    ASSERT_TRUE(pumpUntil([] { return names().front() == "◆ 画图"; }, 10000)) << names().front();
    EXPECT_EQ(names(), (std::vector<std::string>{"◆ 画图", "Alpha", "Zeta"}));
    EXPECT_EQ(markCount(), 2u);  // the service's identity and the name identity

    // The next refresh brings an empty list: the highlight goes.
    useScenario("okempty");
    ASSERT_TRUE(deliverScan(fixture()));
    ASSERT_TRUE(pumpUntil([] { return names().front() == "Alpha"; }, 10000));
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Zeta", "画图"}));
    EXPECT_EQ(markCount(), 0u);
}

TEST_F(MarksRefresh, AFailedRefreshKeepsTheMarksItHad) {
    useScenario("okmarks");
    ASSERT_TRUE(deliverScan(fixture()));
    ASSERT_TRUE(pumpUntil([] { return markCount() == 2u; }, 10000));
    for (const char* failing : {"notjson", "okfalse", "nosuchscenario"}) {
        SCOPED_TRACE(failing);
        const std::string tag = useScenario(failing);
        ASSERT_TRUE(deliverScan(fixture()));
        settle(tag, 1);
        EXPECT_EQ(markCount(), 2u);
        EXPECT_EQ(names().front(), "◆ 画图");
    }
    useScenario("okempty");
    ASSERT_TRUE(deliverScan(fixture()));
    EXPECT_TRUE(pumpUntil([] { return markCount() == 0u; }, 10000));
}

// The refresh that follows a scan rewrites the status line; the note of the operation that
// asked for the scan stays on it. A note the user has already replaced (by filtering) does
// not come back.
TEST_F(MarksRefresh, TheScansNoteOutlivesTheRefresh) {
    useScenario("okmarks");
    statusNote = "已清理 3 项残留";
    ASSERT_TRUE(deliverScan(fixture()));
    ASSERT_TRUE(pumpUntil([] { return names().front() == "◆ 画图"; }, 10000));
    EXPECT_EQ(getText(hwndStatus), "共 3 个程序，合计 0 B  ·  已清理 3 项残留");

    statusNote = "批量卸载完成";
    useScenario("okempty");
    ASSERT_TRUE(deliverScan(fixture()));
    setText(hwndFilter, "a");  // the user filters before the refresh lands
    ASSERT_TRUE(pumpUntil([] { return markCount() == 0u; }, 10000));
    pump();
    EXPECT_EQ(getText(hwndStatus).find("批量卸载完成"), std::string::npos) << getText(hwndStatus);
    setText(hwndFilter, "");
}

TEST_F(MarksRefresh, NoServiceAddressMeansNoRequest) {
    setServerBaseURLForTest("");
    setMarkedEntry("Zeta", "Z", true);
    ASSERT_TRUE(deliverScan(fixture()));
    for (int i = 0; i < 20; ++i) {
        pump();
        Sleep(10);
    }
    EXPECT_EQ(markCount(), 3u);  // nothing replaced the local mark
    EXPECT_EQ(names().front(), "◆ Zeta");
}
