// The progress dialog and the job contract, driven in-process with the real main window as
// owner. The jobs themselves look at the dialog from their worker thread, the way a user
// would see it while the job runs, and act on it (Cancel, close) the way a user would.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "base/text.h"
#include "progress/progress_dialog.h"
#include "support/gui.h"

namespace {

// Status text before any report; each new run must show it again.
constexpr const char* kPreparing = "正在准备…";
// Status text the Cancel button puts up; a later report replaces it.
constexpr const char* kCancelling = "正在取消，请稍候…";

// Waits on the job's thread until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    // Polls every 5 ms, so the default 10000 ms allows about 2000 checks; the check after the loop
    // lets a condition that became true during the last sleep still count.
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (done()) return true;
        Sleep(5);
    }
    return done();
}

// Returns once the UI thread has finished whatever message it was handling: a message sent
// from another thread is only taken when the UI thread asks for its next message.
void syncWithUi(HWND dlg) {
    // Messages sent from another thread are handled ahead of posted ones, so this does not wait
    // for posted messages still queued; the tests therefore follow it with a short sleep and a
    // second call. The 5000 ms timeout keeps a hung UI thread from blocking the job forever.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(dlg, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
}

// The dialog as a user sees it while a job runs.
struct Dialog {
    // All four handles stay null when no dialog exists.
    HWND window = nullptr;
    HWND text = nullptr;
    HWND bar = nullptr;
    HWND cancel = nullptr;
};

Dialog currentDialog() {
    Dialog d;
    // Read atomically because the job calls this from its worker thread.
    d.window = hwndProgress.load();
    if (!d.window) return d;
    d.text = GetDlgItem(d.window, idProgressText);
    d.bar = GetDlgItem(d.window, idProgressBar);
    d.cancel = GetDlgItem(d.window, idProgressCancel);
    return d;
}

// A child's rectangle in its parent's client coordinates, as {x, y, width, height}.
struct Box {
    int x, y, w, h;
    bool operator==(const Box& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
// Lets gtest print a Box in the failure messages of the layout checks.
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.x << "," << b.y << "," << b.w << "," << b.h << ")";
}
Box childBox(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    // With no source window the rectangle is taken as screen coordinates and converted as its two
    // corner points.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::string className(HWND w) {
    wchar_t buf[128] = {};
    GetClassNameW(w, buf, 128);
    // Narrowed so it compares with the char literals in the checks.
    return fromWide(buf);
}

int barPos(HWND bar) { return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)); }
// With wParam FALSE, PBM_GETRANGE returns the upper limit of the range.
int barMax(HWND bar) { return static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0)); }

// Every WM_ENABLE the owner receives, with whether the dialog still existed at that moment.
struct EnableEvent {
    bool enabled;
    bool dialogAlive;
};
// Filled by ownerSpy on the UI thread and cleared by spyOnOwner.
std::vector<EnableEvent> ownerEnables;
HWND watchedDialog = nullptr;  // set by the job, read on the UI thread after it returned
// The main window's own procedure, saved while ownerSpy is installed and put back in TearDown;
// null when no spy is installed.
WNDPROC ownerProc = nullptr;

LRESULT CALLBACK ownerSpy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The dialog counts as alive while either the global handle is set or the handle the job saw
    // is still a window, so an owner enabled after the global was cleared but before the window
    // was destroyed is still caught.
    if (msg == WM_ENABLE)
        ownerEnables.push_back({wParam != 0, hwndProgress.load() != nullptr || IsWindow(watchedDialog)});
    // Every message, WM_ENABLE included, still goes to the original procedure so the window
    // behaves as usual.
    return CallWindowProcW(ownerProc, hwnd, msg, wParam, lParam);
}

class ProgressDialog : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testMainWindow(), nullptr);
        // Starts each test with an enabled owner, whatever the previous test left behind.
        EnableWindow(hwndMain, TRUE);
        pump();
        ASSERT_EQ(hwndProgress.load(), nullptr);
    }
    void TearDown() override {
        // The subclass is removed before the checks so the shared main window is left as the next
        // test expects it.
        if (ownerProc) {
            SetWindowLongPtrW(hwndMain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ownerProc));
            ownerProc = nullptr;
        }
        pump();
        // After runWithProgress returns, the global must be cleared, the owner enabled and no
        // window of the dialog's class left.
        EXPECT_EQ(hwndProgress.load(), nullptr) << "the dialog outlived runWithProgress";
        EXPECT_TRUE(IsWindowEnabled(hwndMain));
        EXPECT_EQ(FindWindowW(L"QuillmoreProgressDlg", nullptr), nullptr);
    }
    // Subclasses the main window to record its WM_ENABLE messages; call it on the test's thread
    // before runWithProgress.
    void spyOnOwner() {
        ownerEnables.clear();
        watchedDialog = nullptr;
        // SetWindowLongPtrW returns the previous procedure, which ownerSpy forwards to.
        ownerProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwndMain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ownerSpy)));
    }
};

}  // namespace

TEST_F(ProgressDialog, OwnerIsDisabledDuringTheJobAndEnabledAfterTheDialogIsGone) {
    spyOnOwner();
    // Start values are the opposite of the expected ones, so a job that never ran fails the
    // checks.
    bool ownerEnabledDuringJob = true;
    bool dialogVisible = false;
    const JobOutcome r = runWithProgress(hwndMain, "清理残留", [&] {
        const Dialog d = currentDialog();
        // Kept so the test can check after the run that this exact window was destroyed.
        watchedDialog = d.window;
        ownerEnabledDuringJob = IsWindowEnabled(hwndMain);
        dialogVisible = d.window && IsWindowVisible(d.window);
        // The two counts come back as r.first and r.second.
        return JobCounts{5, 2};
    });
    EXPECT_EQ(r.first, 5);
    EXPECT_EQ(r.second, 2);
    EXPECT_FALSE(r.cancelled);
    EXPECT_FALSE(ownerEnabledDuringJob);
    EXPECT_TRUE(dialogVisible);
    EXPECT_TRUE(IsWindowEnabled(hwndMain));
    ASSERT_NE(watchedDialog, nullptr);
    EXPECT_FALSE(IsWindow(watchedDialog));
    // Exactly one disable while the dialog exists and one enable after it is gone; an extra pair
    // or the wrong order fails here.
    ASSERT_EQ(ownerEnables.size(), 2u);
    EXPECT_FALSE(ownerEnables[0].enabled);
    EXPECT_TRUE(ownerEnables[0].dialogAlive);
    EXPECT_TRUE(ownerEnables[1].enabled);
    EXPECT_FALSE(ownerEnables[1].dialogAlive) << "the owner was enabled while the dialog still existed";
}

TEST_F(ProgressDialog, WindowControlsAndLayoutAt96Dpi) {
    // Every pixel value below is checked unscaled, which holds only when scale leaves 96 as 96.
    ASSERT_EQ(scale(96), 96) << "this test expects a 96-DPI main window";
    // Everything is read inside the job and checked after runWithProgress returns.
    struct Seen {
        std::string cls, caption, textCls, barCls, buttonCls, text, buttonText;
        LONG style = 0, textStyle = 0, barStyle = 0, buttonStyle = 0;
        HWND owner = nullptr;
        RECT win{}, over{}, client{};
        Box text1{}, bar1{}, button1{};
        bool fonts = false, buttonEnabled = false, isGlobal = false;
        int pos = -1;
        // after shrinking below the layout's minimum, then widening
        Box textTiny{}, textWide{}, barWide{}, buttonWide{};
        int wideClient = 0;
    } s;
    const JobOutcome r = runWithProgress(hwndMain, "清理无效项目", [&] {
        const Dialog d = currentDialog();
        // Without a dialog the job returns at once and the checks below fail on the empty values.
        if (!d.window) return JobCounts{};
        s.isGlobal = FindWindowW(L"QuillmoreProgressDlg", nullptr) == d.window;
        s.cls = className(d.window);
        s.caption = getText(d.window);
        s.style = GetWindowLongW(d.window, GWL_STYLE);
        s.owner = GetWindow(d.window, GW_OWNER);
        GetWindowRect(d.window, &s.win);
        GetWindowRect(hwndMain, &s.over);
        GetClientRect(d.window, &s.client);
        s.textCls = className(d.text);
        s.barCls = className(d.bar);
        s.buttonCls = className(d.cancel);
        s.textStyle = GetWindowLongW(d.text, GWL_STYLE);
        s.barStyle = GetWindowLongW(d.bar, GWL_STYLE);
        s.buttonStyle = GetWindowLongW(d.cancel, GWL_STYLE);
        s.text = getText(d.text);
        s.buttonText = getText(d.cancel);
        s.buttonEnabled = IsWindowEnabled(d.cancel);
        s.pos = barPos(d.bar);
        s.fonts = SendMessageW(d.text, WM_GETFONT, 0, 0) && SendMessageW(d.bar, WM_GETFONT, 0, 0) &&
                  SendMessageW(d.cancel, WM_GETFONT, 0, 0);
        s.text1 = childBox(d.window, d.text);
        s.bar1 = childBox(d.window, d.bar);
        s.button1 = childBox(d.window, d.cancel);
        // Too narrow for the layout: the controls stay where they were.
        SetWindowPos(d.window, nullptr, 0, 0, 110, 230, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // After shrinking to 110 pixels, narrower than the margins and button need, the text box
        // is read to check that it did not move.
        s.textTiny = childBox(d.window, d.text);
        // Wider: the layout follows the new client width.
        SetWindowPos(d.window, nullptr, 0, 0, 700, 230, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT c{};
        GetClientRect(d.window, &c);
        // The new client width, which the wide layout is measured against.
        s.wideClient = c.right;
        s.textWide = childBox(d.window, d.text);
        s.barWide = childBox(d.window, d.bar);
        s.buttonWide = childBox(d.window, d.cancel);
        return JobCounts{1, 0};
    });
    EXPECT_EQ(r.first, 1);

    EXPECT_TRUE(s.isGlobal);
    EXPECT_EQ(s.cls, "QuillmoreProgressDlg");
    EXPECT_EQ(s.caption, "清理无效项目");
    EXPECT_EQ(s.style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(s.style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_CHILD), 0);
    EXPECT_EQ(s.owner, hwndMain);
    // The window is 560 by 230 including its frame, centred by integer halves: an owner from 100
    // to 901 has centre 500, so the left edge must be 500 − 280 = 220.
    EXPECT_EQ(s.win.right - s.win.left, 560);
    EXPECT_EQ(s.win.bottom - s.win.top, 230);
    // Centred over the owner's window rectangle.
    EXPECT_EQ(s.win.left, (s.over.left + s.over.right) / 2 - 560 / 2);
    EXPECT_EQ(s.win.top, (s.over.top + s.over.bottom) / 2 - 230 / 2);

    EXPECT_STRCASEEQ(s.textCls.c_str(), "Static");
    EXPECT_STRCASEEQ(s.barCls.c_str(), "msctls_progress32");
    EXPECT_STRCASEEQ(s.buttonCls.c_str(), "Button");
    EXPECT_EQ(s.textStyle & SS_TYPEMASK, SS_LEFT);
    EXPECT_TRUE(s.barStyle & PBS_SMOOTH);
    EXPECT_TRUE(s.buttonStyle & WS_TABSTOP);
    EXPECT_EQ(s.buttonStyle & BS_TYPEMASK, BS_PUSHBUTTON);
    for (LONG st : {s.textStyle, s.barStyle, s.buttonStyle}) EXPECT_EQ(st & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    // Before any report the status line shows the preparing text and the bar is at 0.
    EXPECT_EQ(s.text, kPreparing);
    EXPECT_EQ(s.buttonText, "取消");
    EXPECT_TRUE(s.buttonEnabled);
    EXPECT_EQ(s.pos, 0);
    EXPECT_TRUE(s.fonts);

    // Margins of 12: with a client width of 544 the text and bar are 520 wide, and the 76-pixel
    // button sits at 544 − 88 = 456, so its right edge is at 532 = 544 − 12.
    const int W = s.client.right;
    const int w = W - 24;
    EXPECT_EQ(s.text1, (Box{12, 12, w, 20}));
    EXPECT_EQ(s.bar1, (Box{12, 38, w, 22}));
    EXPECT_EQ(s.button1, (Box{W - 88, 70, 76, 26}));
    EXPECT_EQ(s.button1.x + s.button1.w, W - 12);  // right edge on the right margin

    // The too-narrow resize left the text box as it was first laid out.
    EXPECT_EQ(s.textTiny, s.text1);
    const int W2 = s.wideClient;
    EXPECT_GT(W2, W);
    EXPECT_EQ(s.textWide, (Box{12, 12, W2 - 24, 20}));
    EXPECT_EQ(s.barWide, (Box{12, 38, W2 - 24, 22}));
    // After widening, only the widths and the button's x follow the new client width; every y and
    // height stays the same.
    EXPECT_EQ(s.buttonWide, (Box{W2 - 88, 70, 76, 26}));
}

TEST_F(ProgressDialog, ReportedProgressReachesTheStatusLineAndTheBar) {
    // One report and what must follow it: the status line and the bar's position and upper limit;
    // -1 marks a step whose bar values are not checked.
    struct Step {
        std::int64_t done, total;
        std::string text, shown;
        int pos, max;  // the bar afterwards
    };
    // A total of 0 leaves the bar as the previous step left it; the status line shows any
    // count, the bar only what its 16-bit range can carry.
    const std::vector<Step> steps = {
        {1, 3, "步骤一", "[1/3] 步骤一", 1, 3},
        {2, 5, "第二个", "[2/5] 第二个", 2, 5},
        {0, 0, "处理中", "[0/0] 处理中", 2, 5},
        {3, 0, "", "[3/0] ", 2, 5},
        {65535, 65535, "满", "[65535/65535] 满", 65535, 65535},
        {5000000000, 6000000000, "很大", "[5000000000/6000000000] 很大", -1, -1},
    };
    std::vector<std::string> shown;
    std::vector<int> pos, max;
    runWithProgress(hwndMain, "清理残留", [&] {
        const Dialog d = currentDialog();
        for (const Step& st : steps) {
            // The dialog updates on the UI thread, so the job waits until the status line shows
            // the expected text; if it never does, the text seen is recorded and the mismatch is
            // reported below.
            reportProgress(st.done, st.total, st.text);
            waitUntil([&] { return getText(d.text) == st.shown; });
            shown.push_back(getText(d.text));
            pos.push_back(barPos(d.bar));
            max.push_back(barMax(d.bar));
        }
        return JobCounts{};
    });
    ASSERT_EQ(shown.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(shown[i], steps[i].shown) << i;
        // The 5000000000 of 6000000000 step exceeds the 16-bit bar range, so only its text is
        // compared.
        if (steps[i].pos < 0) continue;  // beyond the bar's range: only the text is defined
        EXPECT_EQ(pos[i], steps[i].pos) << steps[i].shown;
        EXPECT_EQ(max[i], steps[i].max) << steps[i].shown;
    }
    // The last values stay in jobProgress until the next call.
    std::lock_guard lock(jobProgress.mu);
    // Read under jobProgress.mu, since the job's thread writes these fields.
    EXPECT_EQ(jobProgress.done, 5000000000);
    EXPECT_EQ(jobProgress.total, 6000000000);
    EXPECT_EQ(jobProgress.text, "很大");
}

// Both ways of pressing Cancel, a WM_COMMAND carrying the button's id and a BM_CLICK on the button
// itself, must raise the flag, disable the button and show the cancelling text, while the dialog
// stays until the job returns.
TEST_F(ProgressDialog, CancelButtonRaisesTheFlagAndTheDialogWaitsForTheJob) {
    enum class Press { Command, Click };
    for (Press press : {Press::Command, Press::Click}) {
        SCOPED_TRACE(press == Press::Command ? "WM_COMMAND 3203" : "BM_CLICK");
        bool sawFlag = false, buttonEnabled = true, aliveAfterCancel = false;
        std::string textAfterCancel, textAfterReport;
        HWND dlg = nullptr;
        const JobOutcome r = runWithProgress(hwndMain, "强制卸载", [&] {
            const Dialog d = currentDialog();
            dlg = d.window;
            reportProgress(1, 4, "第一项");
            waitUntil([&] { return getText(d.text) == "[1/4] 第一项"; });
            if (press == Press::Command)
                PostMessageW(d.window, WM_COMMAND, MAKEWPARAM(idProgressCancel, BN_CLICKED),
                             reinterpret_cast<LPARAM>(d.cancel));
            else
                PostMessageW(d.cancel, BM_CLICK, 0, 0);
            // The command is handled on the UI thread; the job sees its effect through
            // isCancelled.
            sawFlag = waitUntil([] { return isCancelled(); });
            // Lets the UI thread finish handling the cancel before the text and button state are
            // read.
            syncWithUi(d.window);
            textAfterCancel = getText(d.text);
            buttonEnabled = IsWindowEnabled(d.cancel);
            Sleep(100);  // the user waits; the dialog must still be there
            syncWithUi(d.window);
            // After the wait the dialog is still the global one: Cancel alone does not close it.
            aliveAfterCancel = IsWindow(d.window) && hwndProgress.load() == d.window;
            // A later report overwrites the cancelling text again.
            reportProgress(2, 4, "第二项");
            waitUntil([&] { return getText(d.text) == "[2/4] 第二项"; });
            textAfterReport = getText(d.text);
            // The job returns normally, yet r.cancelled must be true because Cancel was pressed
            // during the run.
            return JobCounts{4, 1};
        });
        EXPECT_TRUE(sawFlag);
        EXPECT_EQ(textAfterCancel, kCancelling);
        EXPECT_FALSE(buttonEnabled);
        EXPECT_TRUE(aliveAfterCancel);
        EXPECT_EQ(textAfterReport, "[2/4] 第二项");
        EXPECT_EQ(r.first, 4);
        EXPECT_EQ(r.second, 1);
        EXPECT_TRUE(r.cancelled);
        // Once runWithProgress returns, the dialog has been destroyed.
        EXPECT_FALSE(IsWindow(dlg));
        EXPECT_EQ(hwndProgress.load(), nullptr);
    }
}

// Only a WM_COMMAND from idProgressCancel cancels: a command carrying the text control's id and
// IDCANCEL with BN_CLICKED leave the flag down and the text unchanged.
TEST_F(ProgressDialog, OtherCommandsDoNotCancel) {
    bool flagged = true;
    std::string text;
    runWithProgress(hwndMain, "清理残留", [&] {
        const Dialog d = currentDialog();
        PostMessageW(d.window, WM_COMMAND, MAKEWPARAM(idProgressText, 0), 0);
        PostMessageW(d.window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        // Sync, wait, sync: gives the two posted commands time to be handled before the flag is
        // read.
        syncWithUi(d.window);
        Sleep(20);
        syncWithUi(d.window);
        flagged = isCancelled();
        text = getText(d.text);
        return JobCounts{};
    });
    EXPECT_FALSE(flagged);
    EXPECT_EQ(text, kPreparing);
}

// Closing the window raises the flag, but unlike Cancel it keeps the dialog up, leaves the last
// reported text and keeps the button enabled.
TEST_F(ProgressDialog, CloseOnlyRaisesTheFlag) {
    bool sawFlag = false, buttonEnabled = false, alive = false;
    std::string text;
    const JobOutcome r = runWithProgress(hwndMain, "清理残留", [&] {
        const Dialog d = currentDialog();
        reportProgress(2, 3, "正在处理");
        waitUntil([&] { return getText(d.text) == "[2/3] 正在处理"; });
        PostMessageW(d.window, WM_CLOSE, 0, 0);  // the title-bar close button, Alt+F4
        sawFlag = waitUntil([] { return isCancelled(); });
        syncWithUi(d.window);
        Sleep(50);
        syncWithUi(d.window);
        alive = IsWindow(d.window) && IsWindowVisible(d.window) && hwndProgress.load() == d.window;
        text = getText(d.text);
        buttonEnabled = IsWindowEnabled(d.cancel);
        return JobCounts{2, 0};
    });
    EXPECT_TRUE(sawFlag);
    EXPECT_TRUE(alive);
    EXPECT_EQ(text, "[2/3] 正在处理");
    EXPECT_TRUE(buttonEnabled);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.first, 2);
}

// The job never sees the flag, yet the outcome reports cancelled: what counts is the flag as it
// stands when the job has ended.
TEST_F(ProgressDialog, CancelAfterTheLastCheckStillReportsCancelled) {
    int stepsDone = 0;
    const JobOutcome r = runWithProgress(hwndMain, "清理残留", [&] {
        const Dialog d = currentDialog();
        for (int i = 1; i <= 3; ++i) {
            // Checked before each step; no Cancel has been pressed yet, so all three steps run.
            if (isCancelled()) break;
            reportProgress(i, 3, "第 " + std::to_string(i) + " 步");
            ++stepsDone;
        }
        // The user presses Cancel after the job has checked for the last time.
        PostMessageW(d.window, WM_COMMAND, MAKEWPARAM(idProgressCancel, BN_CLICKED), 0);
        waitUntil([] { return isCancelled(); });
        return JobCounts{stepsDone, 0};
    });
    EXPECT_EQ(stepsDone, 3);
    EXPECT_EQ(r.first, 3);
    EXPECT_TRUE(r.cancelled);
}

// A cancelled run that reported 7 of 9 must not leak into the next one: the second run starts with
// the flag down, zero counts, an empty stored text, the preparing text and an enabled button.
TEST_F(ProgressDialog, ASecondRunStartsFromZero) {
    const JobOutcome first = runWithProgress(hwndMain, "清理残留", [] {
        const Dialog d = currentDialog();
        reportProgress(7, 9, "上一次");
        PostMessageW(d.window, WM_COMMAND, MAKEWPARAM(idProgressCancel, BN_CLICKED), 0);
        waitUntil([] { return isCancelled(); });
        return JobCounts{7, 0};
    });
    ASSERT_TRUE(first.cancelled);

    bool cancelledAtStart = true, buttonEnabled = false;
    std::int64_t done = -1, total = -1;
    // "?" differs from the expected empty text, so a read that never happened is noticed.
    std::string stored = "?", text;
    const JobOutcome second = runWithProgress(hwndMain, "清理残留", [&] {
        cancelledAtStart = isCancelled();
        {
            std::lock_guard lock(jobProgress.mu);
            done = jobProgress.done;
            total = jobProgress.total;
            stored = jobProgress.text;
        }
        const Dialog d = currentDialog();
        text = getText(d.text);
        buttonEnabled = IsWindowEnabled(d.cancel);
        return JobCounts{1, 1};
    });
    EXPECT_FALSE(cancelledAtStart);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(stored, "");
    EXPECT_EQ(text, kPreparing);
    EXPECT_TRUE(buttonEnabled);
    EXPECT_FALSE(second.cancelled);
    EXPECT_EQ(second.first, 1);
    EXPECT_EQ(second.second, 1);
}

// When the dialog cannot be created, the job runs on the calling thread, its reports are still
// stored and the flag is never raised.
TEST_F(ProgressDialog, WithoutADialogTheJobRunsHereAndIsNeverCancelled) {
    // A handle that was a window once: the dialog cannot be created with it as owner.
    HWND gone = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(gone, nullptr);
    // Destroying it right away leaves a handle that is no longer a window.
    DestroyWindow(gone);
    ASSERT_FALSE(IsWindow(gone));

    const DWORD uiThread = GetCurrentThreadId();
    DWORD jobThread = 0;
    bool dialogSeen = true, cancelledSeen = true;
    std::int64_t storedDone = -1;
    const JobOutcome r = runWithProgress(gone, "清理残留", [&] {
        jobThread = GetCurrentThreadId();
        // Neither the global handle nor any window of the dialog's class may exist.
        dialogSeen = hwndProgress.load() != nullptr || FindWindowW(L"QuillmoreProgressDlg", nullptr) != nullptr;
        reportProgress(2, 2, "无窗口");
        {
            std::lock_guard lock(jobProgress.mu);
            storedDone = jobProgress.done;
        }
        cancelledSeen = isCancelled();
        return JobCounts{2, 3};
    });
    // The same thread id shows that the job ran inline.
    EXPECT_EQ(jobThread, uiThread);
    EXPECT_FALSE(dialogSeen);
    EXPECT_EQ(storedDone, 2);
    EXPECT_FALSE(cancelledSeen);
    EXPECT_EQ(r.first, 2);
    EXPECT_EQ(r.second, 3);
    EXPECT_FALSE(r.cancelled);
}

// A job that throws is absorbed, both with and without a dialog: runWithProgress does not throw,
// returns zero counts and not cancelled, and leaves the owner enabled and no dialog behind.
TEST_F(ProgressDialog, AJobThatThrowsCountsNothing) {
    // An owner that cannot host the dialog, for the run without one.
    HWND gone = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    for (HWND owner : {hwndMain, gone}) {
        SCOPED_TRACE(owner == hwndMain ? "with the dialog" : "without a dialog");
        // Non-zero start values show that the returned outcome really replaced them.
        JobOutcome r{9, 9, true};
        // The explicit return type lets a lambda that only throws be used as a job returning
        // JobCounts.
        EXPECT_NO_THROW(r = runWithProgress(owner, "清理残留", []() -> JobCounts {
                            reportProgress(1, 2, "将要失败");
                            throw std::runtime_error("job failed");
                        }));
        EXPECT_EQ(r.first, 0);
        EXPECT_EQ(r.second, 0);
        EXPECT_FALSE(r.cancelled);
        EXPECT_TRUE(IsWindowEnabled(hwndMain));
        EXPECT_EQ(hwndProgress.load(), nullptr);
    }
}

// A WM_QUIT arriving while the dialog is up does not end the job early: the job finishes, the
// dialog is destroyed before the owner is enabled, and the quit is posted again with its exit code
// 7, once.
TEST_F(ProgressDialog, QuitWhileTheDialogIsUpIsPassedOnAfterTheJob) {
    spyOnOwner();
    const DWORD uiThread = GetCurrentThreadId();
    const JobOutcome r = runWithProgress(hwndMain, "清理残留", [&] {
        watchedDialog = hwndProgress.load();
        // Posted from the job's thread into the UI thread's queue, as when the application is
        // asked to quit.
        PostThreadMessageW(uiThread, WM_QUIT, 7, 0);
        // The UI thread leaves its loop and waits for the job, which goes on to its end.
        Sleep(100);
        reportProgress(2, 2, "完成");
        return JobCounts{2, 0};
    });
    EXPECT_EQ(r.first, 2);
    EXPECT_EQ(r.second, 0);
    EXPECT_FALSE(r.cancelled);
    EXPECT_TRUE(IsWindowEnabled(hwndMain));
    // The dialog is gone before the owner comes back, as after a normal end.
    EXPECT_EQ(hwndProgress.load(), nullptr);
    ASSERT_NE(watchedDialog, nullptr);
    EXPECT_FALSE(IsWindow(watchedDialog));
    ASSERT_FALSE(ownerEnables.empty());
    // The last WM_ENABLE turns the owner on and arrives only after the dialog is gone.
    EXPECT_TRUE(ownerEnables.back().enabled);
    EXPECT_FALSE(ownerEnables.back().dialogAlive);

    MSG m{};
    // PM_REMOVE takes the passed-on quit out of the queue, so it cannot end a later message loop
    // in this test program.
    const bool quitWaiting = PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_TRUE(quitWaiting) << "the quit message was swallowed";
    if (quitWaiting) {
        EXPECT_EQ(m.wParam, 7u);
    }
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // exactly one
}
