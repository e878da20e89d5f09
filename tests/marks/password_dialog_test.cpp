// The password dialog, driven in-process over the real main window: a timer on the UI
// thread plays the user's part once the dialog shows, the way a user would type and click.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "marks/password_dialog.h"
#include "marks/password_layout.h"
#include "support/gui.h"
#include "ui/scaling.h"

std::ostream& operator<<(std::ostream& os, const PwdBox& b) {
    return os << "(" << b.x << "," << b.y << "," << b.w << "," << b.h << ")";
}

namespace {

constexpr const char* kPrompt = "请输入管理员密码：";
constexpr const char* kTitle = "管理员模式";

// ---- driving the dialog while it blocks -------------------------------------------------

// What the timer does once the dialog is up, on the UI thread. A watchdog posts WM_QUIT
// when the dialog is still open long after, so a dialog that ignores how it was asked to
// close fails the test instead of hanging it.
struct Driver {
    std::function<void(HWND)> act;
    bool acted = false;
    bool ownerEnabledWhileOpen = true;
    bool timedOut = false;
    std::chrono::steady_clock::time_point deadline;
};
Driver* driver = nullptr;

void CALLBACK driveTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (!driver) return;
    if (!driver->acted && pwdDlg.hwnd && IsWindowVisible(pwdDlg.hwnd)) {
        driver->acted = true;
        driver->ownerEnabledWhileOpen = IsWindowEnabled(hwndMain);
        driver->act(pwdDlg.hwnd);
    }
    if (!driver->timedOut && std::chrono::steady_clock::now() > driver->deadline) {
        driver->timedOut = true;
        PostQuitMessage(0);
    }
}

struct DialogRun {
    PasswordAnswer answer;
    bool ownerEnabledWhileOpen = true;
};

// Opens the dialog, runs `act` on it once it shows, and returns what askPassword answered.
DialogRun runDialog(const std::function<void(HWND)>& act) {
    Driver d{act, false, true, false, std::chrono::steady_clock::now() + std::chrono::seconds(15)};
    driver = &d;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, driveTimer);
    pwdPrompt = kPrompt;
    DialogRun r;
    r.answer = askPassword(hwndMain, kTitle, kPrompt);
    KillTimer(nullptr, timer);
    driver = nullptr;
    EXPECT_TRUE(d.acted) << "the dialog never showed";
    EXPECT_FALSE(d.timedOut) << "the dialog did not close as asked";
    if (d.timedOut) {
        MSG m;
        PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
    r.ownerEnabledWhileOpen = d.ownerEnabledWhileOpen;
    return r;
}

std::string narrow(const std::wstring& w) { return fromWide(w.c_str(), w.size()); }

HWND editOf(HWND dlg) { return GetDlgItem(dlg, idPwdEdit); }

// Keys as typed: each character reaches the box through the dialog's message loop.
void type(HWND dlg, const std::wstring& text) {
    for (wchar_t ch : text) PostMessageW(editOf(dlg), WM_CHAR, ch, 1);
}
void click(HWND dlg, int id) { PostMessageW(GetDlgItem(dlg, id), BM_CLICK, 0, 0); }

// The text pasted from the clipboard, as Ctrl+V would.
void paste(HWND dlg, const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(hwndMain));
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(mem), text.c_str(), bytes);
    GlobalUnlock(mem);
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
    PostMessageW(editOf(dlg), WM_PASTE, 0, 0);
}

PwdBox childBox(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

bool overlap(const PwdBox& a, const PwdBox& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::string className(HWND w) {
    wchar_t buf[128] = {};
    GetClassNameW(w, buf, 128);
    return toLower(fromWide(buf));
}

class PasswordDialog : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testMainWindow(), nullptr);
        EnableWindow(hwndMain, TRUE);
        pump();
    }
    void TearDown() override {
        dpi = savedDpi;
        pump();
        EXPECT_EQ(pwdDlg.hwnd, nullptr) << "the dialog outlived askPassword";
        EXPECT_EQ(FindWindowW(kPwdClass, nullptr), nullptr);
        EXPECT_TRUE(IsWindowEnabled(hwndMain)) << "the main window stayed disabled";
    }
    int savedDpi = dpi;
};

}  // namespace

// What the dialog looks like at 96 and 144 DPI: the designed places and sizes, inside the
// client area, no two controls on top of each other, the font scaled with the rest.
TEST_F(PasswordDialog, LayoutAtNinetySixAndOneFortyFourDpi) {
    for (int atDpi : {96, 144}) {
        SCOPED_TRACE(atDpi);
        dpi = atDpi;
        const PwdLayout want = pwdLayout(atDpi);
        struct Seen {
            RECT window{}, client{};
            std::string title;
            std::vector<PwdBox> boxes;
            std::vector<std::string> classes, texts;
            std::vector<int> fontHeights;
            DWORD editStyle = 0;
            LRESULT promptBrush = 0;
            COLORREF editEdge = 0;  // the box's left edge, half-way down
            int limit = 0;
            bool editFocused = false;
        } seen;
        const DialogRun r = runDialog([&](HWND dlg) {
            GetWindowRect(dlg, &seen.window);
            GetClientRect(dlg, &seen.client);
            seen.title = getText(dlg);
            for (int id : {idPwdPrompt, idPwdEdit, idPwdOK, idPwdCancel}) {
                const HWND c = GetDlgItem(dlg, id);
                seen.boxes.push_back(childBox(dlg, c));
                seen.classes.push_back(className(c));
                seen.texts.push_back(getText(c));
                LOGFONTW lf{};
                const auto font = reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0));
                seen.fontHeights.push_back(font && GetObjectW(font, sizeof lf, &lf) ? lf.lfHeight : 0);
            }
            seen.editStyle = static_cast<DWORD>(GetWindowLongW(editOf(dlg), GWL_STYLE));
            RECT ec{};
            GetClientRect(editOf(dlg), &ec);
            UpdateWindow(editOf(dlg));
            const HDC edc = GetWindowDC(editOf(dlg));
            seen.editEdge = GetPixel(edc, 0, ec.bottom / 2);
            ReleaseDC(editOf(dlg), edc);
            const HDC dc = GetDC(dlg);
            seen.promptBrush = SendMessageW(dlg, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                            reinterpret_cast<LPARAM>(GetDlgItem(dlg, idPwdPrompt)));
            ReleaseDC(dlg, dc);
            seen.limit = static_cast<int>(SendMessageW(editOf(dlg), EM_GETLIMITTEXT, 0, 0));
            seen.editFocused = GetFocus() == editOf(dlg);
            PostMessageW(dlg, WM_CLOSE, 0, 0);
        });
        EXPECT_FALSE(r.answer.ok);

        EXPECT_EQ(seen.title, kTitle);
        EXPECT_EQ(seen.window.right - seen.window.left, want.windowW);
        EXPECT_EQ(seen.window.bottom - seen.window.top, want.windowH);
        // Centred on the primary screen.
        EXPECT_EQ(seen.window.left, (GetSystemMetrics(SM_CXSCREEN) - want.windowW) / 2);
        EXPECT_EQ(seen.window.top, (GetSystemMetrics(SM_CYSCREEN) - want.windowH) / 2);

        ASSERT_EQ(seen.boxes.size(), 4u);
        const PwdBox designed[] = {want.prompt, want.edit, want.ok, want.cancel};
        const char* classes[] = {"static", "edit", "button", "button"};
        const char* texts[] = {kPrompt, "", "确定", "取消"};
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(texts[i]);
            EXPECT_EQ(seen.boxes[i], designed[i]);
            EXPECT_EQ(seen.classes[i], classes[i]);
            EXPECT_EQ(seen.texts[i], texts[i]);
            EXPECT_EQ(seen.fontHeights[i], fontHeight(9, atDpi));
            const PwdBox& b = seen.boxes[i];
            EXPECT_GE(b.x, 0);
            EXPECT_GE(b.y, 0);
            EXPECT_LE(b.x + b.w, seen.client.right) << "sticks out on the right";
            EXPECT_LE(b.y + b.h, seen.client.bottom) << "sticks out at the bottom";
            for (std::size_t j = i + 1; j < 4; ++j) EXPECT_FALSE(overlap(b, seen.boxes[j])) << texts[j];
        }
        EXPECT_EQ(seen.editStyle & ES_PASSWORD, static_cast<DWORD>(ES_PASSWORD));
        EXPECT_NE(seen.editEdge, GetSysColor(COLOR_WINDOW)) << "the box needs a border to be seen on white";
        EXPECT_EQ(seen.promptBrush, reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)))
            << "the prompt must not stand on a grey band";
        EXPECT_EQ(seen.limit, kPasswordMaxUnits);
        EXPECT_TRUE(seen.editFocused) << "typing must go to the password box at once";
    }
}

TEST_F(PasswordDialog, OkReturnsThePasswordExactlyAsTyped) {
    const std::wstring passwords[] = {L"hunter2", L"  带 空格  ", L" ", L"", L"\U0001D11E 音符"};
    for (const std::wstring& typed : passwords) {
        SCOPED_TRACE(narrow(typed));
        const DialogRun r = runDialog([&](HWND dlg) {
            type(dlg, typed);
            click(dlg, idPwdOK);
        });
        EXPECT_TRUE(r.answer.ok);
        EXPECT_EQ(r.answer.text, narrow(typed));
        EXPECT_FALSE(r.ownerEnabledWhileOpen) << "the main window could be clicked behind the dialog";
    }
}

// The box takes 511 UTF-16 units and no more: a longer paste is cut, so what the box shows
// is what is hashed.
int unitsInBox = -1;

TEST_F(PasswordDialog, ALongerPasteIsCutTo511Units) {
    std::wstring longText;
    for (int i = 0; i < 600; ++i) longText += static_cast<wchar_t>(L'a' + i % 26);
    unitsInBox = -1;
    const DialogRun r = runDialog([&](HWND dlg) {
        paste(dlg, longText);
        // Once the paste has been handled: see what the box holds, then click OK.
        SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            if (!pwdDlg.hwnd) return;
            unitsInBox = GetWindowTextLengthW(GetDlgItem(pwdDlg.hwnd, idPwdEdit));
            click(pwdDlg.hwnd, idPwdOK);
        });
    });
    EXPECT_EQ(unitsInBox, kPasswordMaxUnits);
    ASSERT_TRUE(r.answer.ok);
    EXPECT_EQ(r.answer.text, narrow(longText.substr(0, kPasswordMaxUnits)));
}

// Every way out but OK is a Cancel: nothing typed comes back, and the main window is usable
// again whatever ended the dialog.
TEST_F(PasswordDialog, CancelCloseAndIdCancelReturnNotOk) {
    struct Way {
        const char* name;
        std::function<void(HWND)> end;
    };
    const Way ways[] = {
        {"Cancel clicked", [](HWND dlg) { click(dlg, idPwdCancel); }},
        {"window closed", [](HWND dlg) { PostMessageW(dlg, WM_CLOSE, 0, 0); }},
        {"close box", [](HWND dlg) { PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"IDCANCEL", [](HWND dlg) { PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const DialogRun r = runDialog([&](HWND dlg) {
            type(dlg, L"hunter2");
            way.end(dlg);
        });
        EXPECT_FALSE(r.answer.ok);
        EXPECT_EQ(r.answer.text, "");
        EXPECT_FALSE(r.ownerEnabledWhileOpen);
        EXPECT_TRUE(IsWindowEnabled(hwndMain));
        EXPECT_EQ(FindWindowW(kPwdClass, nullptr), nullptr);
    }
}

// Other commands (the password box's own notifications among them) leave the dialog open.
TEST_F(PasswordDialog, OtherCommandsKeepTheDialogOpen) {
    const DialogRun r = runDialog([](HWND dlg) {
        PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        PostMessageW(dlg, WM_COMMAND, 4242, 0);
        type(dlg, L"pw");
        click(dlg, idPwdOK);
    });
    EXPECT_TRUE(r.answer.ok);
    EXPECT_EQ(r.answer.text, "pw");
}

// A quit message ends the dialog as a Cancel and is posted again, so the program still
// ends; exactly one quit is waiting afterwards, with its exit code.
TEST_F(PasswordDialog, QuitEndsTheDialogAsCancelAndIsPostedAgain) {
    const DWORD uiThread = GetCurrentThreadId();
    HWND seenDialog = nullptr;
    const DialogRun r = runDialog([&](HWND dlg) {
        seenDialog = dlg;
        type(dlg, L"hunter2");
        PostThreadMessageW(uiThread, WM_QUIT, 7, 0);
    });
    EXPECT_FALSE(r.answer.ok);
    EXPECT_EQ(r.answer.text, "");
    EXPECT_TRUE(IsWindowEnabled(hwndMain));
    ASSERT_NE(seenDialog, nullptr);
    EXPECT_FALSE(IsWindow(seenDialog));

    MSG m{};
    const bool quitWaiting = PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_TRUE(quitWaiting) << "the quit message was swallowed";
    if (quitWaiting) {
        EXPECT_EQ(m.wParam, 7u);
    }
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // exactly one
}

// A dialog that cannot be created answers not ok at once and leaves the owner alone.
TEST_F(PasswordDialog, CreationFailureAnswersNotOk) {
    const auto bogusOwner = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7ffe0001));
    ASSERT_FALSE(IsWindow(bogusOwner));
    const PasswordAnswer a = askPassword(bogusOwner, kTitle, kPrompt);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "");
    EXPECT_EQ(pwdDlg.hwnd, nullptr);
}
