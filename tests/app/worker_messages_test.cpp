// Workers reaching the main window: status requests, message-box requests and the rescan
// request, handled by the real main window on this (the UI) thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/program_list.h"
#include "app/worker_messages.h"
#include "base/text.h"
#include "support/gui.h"

namespace {

constexpr const char* kScanningText = "正在扫描已安装程序…";

// Every text written to the status line, in order, recorded by a subclass of the control.
std::vector<std::string> statusWrites;
WNDPROC statusProc = nullptr;

LRESULT CALLBACK statusSpy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETTEXT) statusWrites.push_back(fromWide(reinterpret_cast<const wchar_t*>(lParam)));
    return CallWindowProcW(statusProc, hwnd, msg, wParam, lParam);
}

// The topmost message box of the desktop, or 0.
HWND topBox() { return FindWindowW(L"#32770", nullptr); }

// Waits on the calling (non-UI) thread until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (done()) return true;
        Sleep(5);
    }
    return done();
}

// What one box looked like when a test answered it.
struct SeenBox {
    std::string title;
    std::string text;
    HWND owner = nullptr;
};

// Reads a box the way a user sees it and presses OK, then waits until it is gone. A box
// is on top of the Z order before its dialog is initialised, so its texts are read only
// once it shows.
SeenBox answerTop(HWND box) {
    waitFor([box] { return IsWindowVisible(box) || !IsWindow(box); });
    SeenBox seen{getText(box), getText(GetDlgItem(box, 0xFFFF)), GetWindow(box, GW_OWNER)};
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    waitFor([box] { return !IsWindow(box); }, 3000);
    return seen;
}

class WorkerMessages : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testMainWindow(), nullptr);
        ASSERT_TRUE(pumpUntil([] { return !scanning; }));
        ASSERT_EQ(topBox(), nullptr) << "a message box from an earlier test is still up";
        std::lock_guard lock(uiMu);
        pendingBoxes.clear();
    }
    void TearDown() override {
        if (statusProc) {
            SetWindowLongPtrW(hwndStatus, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(statusProc));
            statusProc = nullptr;
        }
        // Nothing may outlive a test: a scan it started, a box it left up.
        pumpUntil([] { return !scanning; });
        while (HWND box = topBox()) {
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            pumpUntil([box] { return !IsWindow(box); }, 2000);
        }
        statusNote.clear();
    }
    void spyOnStatus() {
        statusWrites.clear();
        statusProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwndStatus, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&statusSpy)));
    }
};

}  // namespace

TEST_F(WorkerMessages, QuickStatusRequestsCollapseToTheLastText) {
    setText(hwndStatus, "之前的状态");
    spyOnStatus();
    std::thread([] {
        setTextThread("第一步");
        setTextThread("第二步");
        setTextThread("第三步");
    }).join();
    pump();  // one UI turn: three msgSetStatus, each showing what is pending then
    EXPECT_EQ(getText(hwndStatus), "第三步");
    ASSERT_FALSE(statusWrites.empty());
    for (const std::string& t : statusWrites) EXPECT_EQ(t, "第三步");
    EXPECT_LE(statusWrites.size(), 3u);
    {
        std::lock_guard lock(uiMu);
        EXPECT_EQ(pendingStatus, "第三步");  // never cleared
    }
    // A pending status never touches the note of the next status line.
    EXPECT_TRUE(statusNote.empty());
}

TEST_F(WorkerMessages, TwoBoxRequestsStackWithTheSecondOnTop) {
    std::thread([] {
        msgBoxThread("第一条消息", "标题一", MB_ICONWARNING);
        msgBoxThread("第二条消息", "标题二", MB_ICONINFORMATION);
    }).join();

    std::vector<SeenBox> answered;
    std::string topWhileBoth;
    HWND first = nullptr, second = nullptr;
    std::atomic<bool> userDone{false};
    std::thread user([&] {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = true; }
        } done{userDone};
        if (!waitFor([&] {
                first = FindWindowW(L"#32770", L"标题一");
                second = FindWindowW(L"#32770", L"标题二");
                return first && second;
            }))
            return;
        topWhileBoth = getText(topBox());
        answered.push_back(answerTop(topBox()));  // the top one first, as a user would
        if (waitFor([] { return topBox() != nullptr; }, 2000)) answered.push_back(answerTop(topBox()));
    });
    // The first msgShowBox opens a box whose modal loop handles the second one; this returns
    // once both boxes are closed.
    const bool finished = pumpUntil([&] { return userDone.load(); });
    user.join();
    ASSERT_TRUE(finished);

    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(topWhileBoth, "标题二");
    ASSERT_EQ(answered.size(), 2u);
    EXPECT_EQ(answered[0].title, "标题二");
    EXPECT_EQ(answered[0].text, "第二条消息");
    EXPECT_EQ(answered[1].title, "标题一");  // revealed once the top one closed
    EXPECT_EQ(answered[1].text, "第一条消息");
    for (const SeenBox& b : answered) EXPECT_EQ(b.owner, hwndMain) << b.title;
    std::lock_guard lock(uiMu);
    EXPECT_TRUE(pendingBoxes.empty());
}

TEST_F(WorkerMessages, ShowBoxWithAnEmptyQueueShowsNothing) {
    std::atomic<bool> stop{false};
    std::vector<std::string> shown;
    std::thread watcher([&] {
        while (!stop) {
            if (HWND box = topBox()) shown.push_back(answerTop(box).title);
            Sleep(5);
        }
    });
    PostMessageW(hwndMain, msgShowBox, 0, 0);
    PostMessageW(hwndMain, msgShowBox, 0, 0);
    pumpUntil([] { return false; }, 300);  // a box would show within this time
    stop = true;
    watcher.join();
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_TRUE(IsWindowEnabled(hwndMain));
}

TEST_F(WorkerMessages, NotifyShowsTheTextThenStartsAScanThatReplacesIt) {
    spyOnStatus();
    std::thread([] { setTextThreadNotify("已卸载 3 个程序"); }).join();
    pump();  // handles msgSetStatus, then msgRescan
    EXPECT_TRUE(scanning);
    EXPECT_EQ(getText(hwndStatus), kScanningText);
    ASSERT_GE(statusWrites.size(), 2u);
    EXPECT_EQ(statusWrites[0], "已卸载 3 个程序");
    EXPECT_EQ(statusWrites[1], kScanningText);
    ASSERT_TRUE(pumpUntil([] { return !scanning; }));
    // The scan's own status line follows; the worker's text was no note for it.
    EXPECT_EQ(getText(hwndStatus).find("已卸载"), std::string::npos) << getText(hwndStatus);
}

TEST_F(WorkerMessages, ConcurrentRequestsQueueEveryBoxExactlyOnce) {
    constexpr int kThreads = 4;
    constexpr int kBoxesEach = 4;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < kBoxesEach; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                setTextThread("状态 " + id);
                msgBoxThread("消息 " + id, "框 " + id, MB_ICONINFORMATION);
            }
        });

    // A user answers whatever box is on top until every request has been seen.
    std::map<std::string, int> seen;
    std::mutex seenMu;
    std::atomic<int> answered{0};
    std::atomic<bool> stop{false};
    std::thread user([&] {
        std::set<HWND> handled;
        while (!stop) {
            HWND box = topBox();
            if (!box || !IsWindowVisible(box) || handled.count(box)) {
                Sleep(2);
                continue;
            }
            // While the pile still grows, the box on top now is not the top for long;
            // one answered under a newer box only closes after that one.
            Sleep(30);
            if (topBox() != box) continue;
            handled.insert(box);
            {
                const SeenBox b = answerTop(box);
                {
                    std::lock_guard lock(seenMu);
                    ++seen[b.title];
                    const std::string prefix = "框 ";
                    EXPECT_EQ(b.title.rfind(prefix, 0), 0u) << b.title;
                    if (b.title.rfind(prefix, 0) == 0) {
                        EXPECT_EQ(b.text, "消息 " + b.title.substr(prefix.size()));
                    }
                    EXPECT_EQ(b.owner, hwndMain);
                }
                ++answered;
            }
        }
    });
    for (auto& w : workers) w.join();
    const bool allAnswered = pumpUntil([&] { return answered >= kThreads * kBoxesEach; }, 60000);
    // A duplicate would show up after the last expected one: keep pumping a little.
    pumpUntil([] { return false; }, 300);
    stop = true;
    user.join();
    ASSERT_TRUE(allAnswered) << answered;

    EXPECT_EQ(static_cast<int>(seen.size()), kThreads * kBoxesEach);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kBoxesEach; ++i) {
            const std::string title = "框 " + std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(seen[title], 1) << title;
        }
    std::lock_guard lock(uiMu);
    EXPECT_TRUE(pendingBoxes.empty());
    // The status line shows the request that came last, whichever thread made it.
    EXPECT_EQ(getText(hwndStatus), pendingStatus);
    EXPECT_EQ(pendingStatus.rfind("状态 ", 0), 0u);
}
