#include "marks/admin_mode.h"

#include <windows.h>

#include <string>

#include "marks/admin_password.h"
#include "marks/admin_token.h"
#include "marks/marks_refresh.h"
#include "marks/password_dialog.h"
#include "marks/service_client.h"
#include "marks/settings.h"
#include "marks/token_store.h"
#include "ui/main_window_ops.h"
#include "ui/messages.h"
#include "ui/window_util.h"

bool adminMode = false;

namespace {
constexpr const char* kPrompt = "请输入管理员密码：";
constexpr const char* kTitle = "管理员模式";

void showSweepButton(bool show) {
    if (const HWND sweep = GetDlgItem(hwndMain, idSweep)) ShowWindow(sweep, show ? SW_SHOWNORMAL : SW_HIDE);
}

// The buttons move and the filter box narrows or widens. The main window does not clip its
// children, so the parent's repaint of the uncovered strip can paint over a button that has
// just been drawn in its new place (seen: the Refresh button left blank); everything is
// redrawn once the layout is done.
void relayout() {
    layout();
    RedrawWindow(hwndMain, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void setTopmost(bool on) {
    SetWindowPos(hwndMain, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// A token for the right password: the one in memory, else the token file's, else one the
// server gives for the password. False (after telling the user why) when none comes.
bool holdToken(std::string_view password) {
    if (adminTokenCopy().empty()) {
        std::string stored = loadToken();
        if (tokenWasRefused(stored)) stored.clear();  // ask the service for a new one
        setAdminToken(std::move(stored));
    }
    if (!adminTokenCopy().empty()) return true;

    const TokenOutcome got = exchangeToken(password);
    if (got.error) {
        msgBox("密码正确，但无法从服务器获取授权：\n" + *got.error + "\n\n请检查网络后重试。", "联网验证失败",
               MB_ICONWARNING);
        return false;
    }
    setAdminToken(got.token);
    // A token that cannot be saved still serves until administrator mode is left.
    (void)saveToken(got.token);
    return true;
}
}  // namespace

bool checkAdminPassword(std::string_view prompt, std::string_view title) {
    pwdPrompt.assign(prompt);
    const PasswordAnswer answer = askPassword(hwndMain, title, prompt);
    if (!answer.ok) return false;
    if (!passwordMatchesDigest(answer.text, adminPasswordDigest())) {
        msgBox("密码错误。", "验证失败", MB_ICONWARNING);
        return false;
    }
    return holdToken(answer.text);
}

void enterAdminMode() {
    if (!checkAdminPassword(kPrompt, kTitle)) return;
    adminMode = true;
    showSweepButton(true);
    relayout();
    setTopmost(true);
    startMarksRefresh();
    updateStatus();
}

void exitAdminMode() {
    adminMode = false;
    setAdminToken({});
    showSweepButton(false);
    relayout();
    setTopmost(false);
    updateStatus();
}
