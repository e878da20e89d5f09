// Marking and unmarking programs in the real main window: the list and the status line
// change at once, the write reaches the real reference server (or the scripted one, whose
// log shows what arrived and when), and a refused write is told and undone.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/program_list.h"
#include "base/text.h"
#include "marks/admin_mode.h"
#include "marks/admin_token.h"
#include "marks/identity.h"
#include "marks/mark_set.h"
#include "marks/marking.h"
#include "marks/service_client.h"
#include "marks/settings.h"
#include "support/boxes.h"
#include "support/entries.h"
#include "support/gui.h"
#include "support/menu.h"
#include "support/scripted_server.h"

using nlohmann::json;

namespace {

constexpr const char* kNoToken = "本机没有服务器 token 配置，无法标记。\n请联系程序提供者。";
constexpr const char* kFailTail = "\n\n本地显示已改动，但服务器没有保存。";

std::string realServerFile(const char* name) {
    std::ifstream f(std::string("Z:") + QLM_MARKS_SERVER_DIR + "/" + name);
    std::string line;
    std::getline(f, line);
    return trim(line);
}

// A name no other test or run has written to the real server.
const std::string& probeName() {
    static const std::string name =
        "Toolbar Plus " + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(GetTickCount64());
    return name;
}
constexpr const char* kProbePublisher = "Adware Co";

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int i = 0; i < listCount(); ++i) out.push_back(listText(i, 0));
    return out;
}
std::vector<std::string> unmarkedOrder() { return {"Aurora Editor", probeName(), "Zen Player"}; }
std::vector<std::string> markedOrder() { return {"◆ " + probeName(), "Aurora Editor", "Zen Player"}; }

std::string status() { return getText(hwndStatus); }

// Which of the three keys a local mark adds are in the set.
std::vector<bool> keysOf(const std::string& name, const std::string& publisher) {
    return {isMarked(identOf(name, publisher)), isMarked(identOf(name, "")), isMarked(nameIdent(name))};
}
const std::vector<bool> kAllKeys{true, true, true};
const std::vector<bool> kNoKeys{false, false, false};

// What the row's custom draw answers, and its colours.
struct RowLook {
    LRESULT result;
    COLORREF text, back;
};
RowLook rowLook(int row) {
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    draw.clrText = draw.clrTextBk = RGB(1, 2, 3);
    const LRESULT r = drawListRow(&draw);
    return {r, draw.clrText, draw.clrTextBk};
}

void markLocally(bool marked) {
    setMarkedEntry(probeName(), kProbePublisher, marked);
    sortEntries();
    applyFilter();
}

// Every write of the test has been sent and answered, and what it posted handled.
[[nodiscard]] bool writesDone() {
    const bool done = pumpUntil([] { return markLinesOpen() == 0; }, 15000);
    Sleep(50);
    pump();
    return done;
}

// The writes the scripted server saw under a tag: "/mark" or "/unmark", the program's name,
// and the arrival time in seconds.
struct SeenWrite {
    std::string suffix, name;
    double t = 0;
};
std::vector<SeenWrite> writesSeen(const std::string& tag) {
    std::vector<SeenWrite> out;
    for (const json& r : requestsSeen(tag)) {
        const std::string target = r.at("target").get<std::string>();
        const std::string hex = r.at("body").get<std::string>();
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        const json body = json::parse(bytes, nullptr, false);
        const std::string prefix = "/" + tag + "/qlmr";
        SeenWrite w;
        w.suffix = target.starts_with(prefix) ? target.substr(prefix.size()) : target;
        w.name = body.is_object() ? body.value("name", "") : "";
        w.t = r.at("t").get<double>();
        out.push_back(w);
    }
    return out;
}
std::vector<std::string> suffixes(const std::vector<SeenWrite>& writes) {
    std::vector<std::string> out;
    for (const SeenWrite& w : writes) out.push_back(w.suffix);
    return out;
}

const cloudMark* onServer(const std::vector<cloudMark>& marks) {
    auto it = std::find_if(marks.begin(), marks.end(), [](const cloudMark& m) { return m.Name == probeName(); });
    return it == marks.end() ? nullptr : &*it;
}
std::vector<cloudMark> serverMarks() {
    const FetchOutcome got = fetchMarks();
    EXPECT_FALSE(got.error) << *got.error;
    return got.marks;
}

class Marking : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scriptedServer().empty()) << "scripted server address not found";
        ASSERT_TRUE(testMainWindow());
        // No address while the list is filled: the scan's marks refresh must not replace
        // the set halfway through a test.
        setServerBaseURLForTest("");
        setAdminToken("");
        replaceMarkSet({});
        adminMode = false;
        ASSERT_TRUE(deliverScan({makeEntry("Zen Player", "Zen", "", 300), makeEntry(probeName(), kProbePublisher, "", 200),
                                 makeEntry("Aurora Editor", "Aurora", "", 100)}));
        ASSERT_EQ(names(), unmarkedOrder());
        setAdminToken("tok-test");
    }
    void TearDown() override {
        EXPECT_TRUE(writesDone()) << "a write was still out";
        adminMode = false;
        setAdminToken("");
        setServerBaseURLForTest("");
        replaceMarkSet({});
    }
    // Points the client at the real reference server with a token it issued.
    void useRealServer() {
        const std::string url = realServerFile("url");
        ASSERT_FALSE(url.empty()) << "the marks server's address was not found";
        setServerBaseURLForTest(url);
        const TokenOutcome got = exchangeToken(realServerFile("password"));
        ASSERT_FALSE(got.error) << *got.error;
        setAdminToken(got.token);
    }
};

}  // namespace

// Marking shows at once -- on top, with the diamond, in the marked colours, all three keys,
// the status line -- and the real server then holds the mark; unmarking undoes every part
// of it, on the list and on the server.
TEST_F(Marking, MarkAndUnmarkShowAtOnceAndReachTheServer) {
    useRealServer();
    BoxAnswerer boxes;
    selectRows({1});
    markSelected(true);
    // Nothing pumped yet: this is what the command itself did.
    EXPECT_EQ(names(), markedOrder());
    EXPECT_EQ(status(), "已标记为垃圾：" + probeName());
    EXPECT_EQ(keysOf(probeName(), kProbePublisher), kAllKeys);
    const RowLook marked = rowLook(0), plain = rowLook(1);
    EXPECT_EQ(marked.result, CDRF_NEWFONT | CDRF_NOTIFYSUBITEMDRAW);
    EXPECT_EQ(marked.text, RGB(192, 0, 0));
    EXPECT_EQ(marked.back, RGB(255, 192, 192));
    EXPECT_EQ(plain.result, CDRF_NOTIFYSUBITEMDRAW);
    ASSERT_TRUE(writesDone());
    const std::vector<cloudMark> after = serverMarks();
    const cloudMark* m = onServer(after);
    ASSERT_NE(m, nullptr) << "the mark did not reach the server";
    EXPECT_EQ(m->Publisher, kProbePublisher);
    EXPECT_EQ(m->Ident, identOf(probeName(), kProbePublisher));
    EXPECT_EQ(status(), "已标记为垃圾：" + probeName()) << "the status text stays until the next recount";

    selectRows({0});
    markSelected(false);
    EXPECT_EQ(names(), unmarkedOrder());
    EXPECT_EQ(status(), "已取消垃圾标记：" + probeName());
    EXPECT_EQ(keysOf(probeName(), kProbePublisher), kNoKeys);
    EXPECT_EQ(rowLook(1).result, CDRF_NOTIFYSUBITEMDRAW);
    ASSERT_TRUE(writesDone());
    EXPECT_EQ(onServer(serverMarks()), nullptr) << "the unmark did not reach the server";
    EXPECT_TRUE(boxes.seen().empty());
}

// Writes of one program given in quick succession reach the real server in the order
// given, and the list ends as the server holds the program. A mark, an unmark and a mark
// again within one second: the server refuses the second mark as a replay of the first
// (same time stamp, same signature, same body), and the list follows it back.
TEST_F(Marking, QuickWritesOfOneProgramEndAsTheServerHoldsThem) {
    useRealServer();
    for (const int commands : {2, 3}) {
        SCOPED_TRACE(commands);
        BoxAnswerer boxes;
        bool marked = false;
        for (int i = 0; i < commands; ++i) {
            marked = !marked;
            selectRows({marked ? 1 : 0});  // the program's row before the command
            markSelected(marked);
            EXPECT_EQ(names(), marked ? markedOrder() : unmarkedOrder());
        }
        ASSERT_TRUE(writesDone());
        Sleep(100);
        pump();
        const bool held = onServer(serverMarks()) != nullptr;
        const std::vector<Box> seen = boxes.seen();
        if (commands == 2) {
            EXPECT_FALSE(held);
            EXPECT_TRUE(seen.empty());
        } else if (!held) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_TRUE(seen[0].text.starts_with("同步到服务器失败：服务器返回 409: ")) << seen[0].text;
        }
        EXPECT_EQ(keysOf(probeName(), kProbePublisher), held ? kAllKeys : kNoKeys);
        EXPECT_EQ(names(), held ? markedOrder() : unmarkedOrder());
        if (held) {
            Sleep(1100);  // a new second: the unmark's signature is not a replay
            selectRows({0});
            markSelected(false);
            ASSERT_TRUE(writesDone());
        }
        Sleep(1100);
    }
    EXPECT_EQ(onServer(serverMarks()), nullptr);
}

TEST_F(Marking, OnlyTheFirstSelectedRowActs) {
    const std::string tag = useScenario("writes.ok.ok");
    BoxAnswerer boxes;
    selectRows({1, 2});
    markSelected(true);
    EXPECT_EQ(names(), markedOrder());
    EXPECT_EQ(keysOf("Zen Player", "Zen"), kNoKeys);
    ASSERT_TRUE(writesDone());
    selectRows({0, 2});  // the marked program and Zen Player
    markSelected(false);
    EXPECT_EQ(names(), unmarkedOrder());
    EXPECT_EQ(markCount(), 0u);
    ASSERT_TRUE(writesDone());
    const std::vector<SeenWrite> seen = writesSeen(tag);
    EXPECT_EQ(suffixes(seen), (std::vector<std::string>{"/mark", "/unmark"}));
    for (const SeenWrite& w : seen) EXPECT_EQ(w.name, probeName());
    EXPECT_TRUE(boxes.seen().empty());
}

TEST_F(Marking, NothingSelectedDoesNothing) {
    const std::string tag = useScenario("writes.ok.ok");
    BoxAnswerer boxes;
    const std::string before = status();
    selectRows({});
    markSelected(true);
    markSelected(false);
    ASSERT_TRUE(writesDone());
    EXPECT_EQ(names(), unmarkedOrder());
    EXPECT_EQ(status(), before);
    EXPECT_EQ(markCount(), 0u);
    EXPECT_TRUE(writesSeen(tag).empty());
    EXPECT_TRUE(boxes.seen().empty());
}

// Without a token the command says so and changes nothing: no key, no row, no status, no
// request.
TEST_F(Marking, WithoutATokenTheBoxShowsAndNothingIsSent) {
    const std::string tag = useScenario("writes.ok.ok");
    setAdminToken("");
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "mark" : "unmark");
        markLocally(!marked);
        const std::vector<std::string> rows = names();
        const std::string before = status();
        selectRows({marked ? 1 : 0});
        std::vector<Box> seen;
        {
            BoxAnswerer boxes;
            markSelected(marked);  // returns once the box is answered
            EXPECT_TRUE(writesDone());
            seen = boxes.seen();
        }
        EXPECT_EQ(seen, (std::vector<Box>{{"未配置", kNoToken}}));
        EXPECT_EQ(names(), rows);
        EXPECT_EQ(status(), before);
        EXPECT_EQ(keysOf(probeName(), kProbePublisher), marked ? kNoKeys : kAllKeys);
        EXPECT_EQ(markLinesOpen(), 0u);
    }
    ASSERT_TRUE(writesDone());
    EXPECT_TRUE(writesSeen(tag).empty());
}

// A write the server refuses -- its own "error", a status other than 200, the real server
// refusing a foreign token -- is told in the "标记失败" box, and the list goes back: a
// refused mark removes all three keys, a refused unmark puts all three back, and the row
// returns to its place. Administrator mode stays on.
TEST_F(Marking, ARefusedWriteIsToldAndUndone) {
    struct Case {
        const char* server;  // a scripted scenario, or "real"
        std::string error;   // the whole error text, or its start when `prefixOnly`
        bool prefixOnly;
    };
    const Case cases[] = {
        {"writes.fail.fail", "不接受", false},
        {"s500json",
         "服务器返回 500: {\"ok\":true,\"marks\":[{\"ident\":\"i1\",\"name\":\"画图\",\"publisher\":\"P\",\"at\":1700000000}]}",
         false},
        {"real", "服务器返回 401: ", true},
    };
    adminMode = true;
    for (const Case& c : cases) {
        for (const bool marked : {true, false}) {
            SCOPED_TRACE(std::string(c.server) + (marked ? " mark" : " unmark"));
            if (std::string(c.server) == "real") {
                useRealServer();
                setAdminToken(std::string(64, 'a'));  // a token the server never issued
            } else {
                useScenario(c.server);
            }
            markLocally(!marked);
            const std::vector<std::string> rows = names();
            BoxAnswerer boxes;
            selectRows({marked ? 1 : 0});
            markSelected(marked);
            EXPECT_EQ(names(), marked ? markedOrder() : unmarkedOrder()) << "not shown at once";
            ASSERT_TRUE(writesDone());
            ASSERT_TRUE(pumpUntil([&] { return boxes.seen().size() == 1; }, 10000));
            const Box box = boxes.seen()[0];
            EXPECT_EQ(box.title, "标记失败");
            if (c.prefixOnly) {
                EXPECT_TRUE(box.text.starts_with("同步到服务器失败：" + c.error) && box.text.ends_with(kFailTail))
                    << box.text;
            } else {
                EXPECT_EQ(box.text, "同步到服务器失败：" + c.error + kFailTail);
            }
            EXPECT_EQ(keysOf(probeName(), kProbePublisher), marked ? kNoKeys : kAllKeys);
            EXPECT_TRUE(pumpUntil([&] { return names() == rows; }, 5000)) << "the row was not put back";
            EXPECT_TRUE(adminMode);
            // Only the service's 401 marks the token as refused, so that the next entry
            // into administrator mode asks for a new one.
            EXPECT_EQ(tokenWasRefused(adminTokenCopy()), std::string(c.server) == "real");
            noteTokenRefused("");
        }
    }
    setServerBaseURLForTest(realServerFile("url"));
    EXPECT_EQ(onServer(serverMarks()), nullptr) << "the refused mark was stored";
}

// One writer per program: an unmark given while the program's mark is still on its way
// reaches the server only after the mark has been answered. Writes of two programs go out
// side by side.
TEST_F(Marking, WritesOfOneProgramArriveInCommandOrder) {
    const std::string tag = useScenario("writes.slowok.ok");  // the mark is answered after a second
    BoxAnswerer boxes;
    selectRows({1});
    markSelected(true);
    selectRows({0});
    markSelected(false);
    EXPECT_EQ(names(), unmarkedOrder());
    ASSERT_TRUE(writesDone());
    const std::vector<SeenWrite> seen = writesSeen(tag);
    ASSERT_EQ(suffixes(seen), (std::vector<std::string>{"/mark", "/unmark"}));
    EXPECT_GE(seen[1].t - seen[0].t, 0.9) << "the unmark went out before the mark was answered";
    EXPECT_EQ(names(), unmarkedOrder());
    EXPECT_EQ(markCount(), 0u);

    const std::string two = useScenario("writes.slowok.ok");
    selectRows({1});
    markSelected(true);
    selectRows({2});  // Zen Player, below the marked program
    markSelected(true);
    ASSERT_TRUE(writesDone());
    const std::vector<SeenWrite> both = writesSeen(two);
    ASSERT_EQ(suffixes(both), (std::vector<std::string>{"/mark", "/mark"}));
    EXPECT_LT(both[1].t - both[0].t, 0.5) << "the second program waited for the first";
    EXPECT_EQ(keysOf("Zen Player", "Zen"), kAllKeys);
    EXPECT_TRUE(boxes.seen().empty());
}

// A mark still on its way when the user unmarks: whichever of the two the server refuses,
// the list ends as the server holds the program. (Both refused: the mark's undo finds its
// change already replaced by the unmark; the unmark's undo goes back to what the server
// holds, not marked.)
TEST_F(Marking, QueuedWritesEndAsTheServerHoldsTheProgram) {
    struct Case {
        const char* scenario;
        bool endsMarked;
        std::size_t boxes;
    };
    const Case cases[] = {
        {"writes.slowfail.ok", false, 1},
        {"writes.slowfail.fail", false, 2},
        {"writes.slowok.fail", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        replaceMarkSet({});
        sortEntries();
        applyFilter();
        const std::string tag = useScenario(c.scenario);
        BoxAnswerer boxes;
        selectRows({1});
        markSelected(true);
        selectRows({0});
        markSelected(false);
        ASSERT_TRUE(writesDone());
        ASSERT_TRUE(pumpUntil([&] { return boxes.seen().size() == c.boxes; }, 10000)) << boxes.seen().size();
        for (const Box& b : boxes.seen()) EXPECT_EQ(b, (Box{"标记失败", std::string("同步到服务器失败：不接受") + kFailTail}));
        EXPECT_EQ(suffixes(writesSeen(tag)), (std::vector<std::string>{"/mark", "/unmark"}));
        EXPECT_EQ(keysOf(probeName(), kProbePublisher), c.endsMarked ? kAllKeys : kNoKeys);
        EXPECT_TRUE(pumpUntil([&] { return names() == (c.endsMarked ? markedOrder() : unmarkedOrder()); }, 5000));
    }
}

// In administrator mode the menu offers the command that fits the program's state, and
// choosing it marks or unmarks the program.
TEST_F(Marking, TheMenuOffersTheCommandByTheMarkState) {
    const std::string tag = useScenario("writes.ok.ok");
    adminMode = true;
    auto offers = [](const MenuRun& run, int id) {
        return std::count_if(run.items.begin(), run.items.end(), [&](const SeenItem& s) { return s.id == id; });
    };
    auto caption = [](const MenuRun& run, int id) {
        for (const SeenItem& s : run.items)
            if (s.id == id) return s.caption;
        return std::string();
    };
    selectRows({1});
    const MenuRun mark = runMenu(cmdMarkJunk);
    ASSERT_TRUE(mark.shown);
    EXPECT_EQ(caption(mark, cmdMarkJunk), "标记为垃圾");
    EXPECT_EQ(offers(mark, cmdUnmarkJunk), 0);
    EXPECT_EQ(names(), markedOrder());
    ASSERT_TRUE(writesDone());

    selectRows({0});
    const MenuRun unmark = runMenu(cmdUnmarkJunk);
    ASSERT_TRUE(unmark.shown);
    EXPECT_EQ(caption(unmark, cmdUnmarkJunk), "取消垃圾标记");
    EXPECT_EQ(offers(unmark, cmdMarkJunk), 0);
    EXPECT_EQ(names(), unmarkedOrder());
    ASSERT_TRUE(writesDone());
    EXPECT_EQ(suffixes(writesSeen(tag)), (std::vector<std::string>{"/mark", "/unmark"}));

    // Outside administrator mode neither is offered.
    adminMode = false;
    selectRows({1});
    const MenuRun plain = runMenu(0);
    ASSERT_TRUE(plain.shown);
    EXPECT_EQ(offers(plain, cmdMarkJunk) + offers(plain, cmdUnmarkJunk), 0);
}
