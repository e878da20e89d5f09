// The administrator password dialog: a small modal window with a prompt, a password box
// and OK / Cancel, run on the UI thread by askPassword. UI thread only.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

// The one password dialog; reset each time askPassword opens it.
struct pwdDialog {
    HWND hwnd = nullptr;  // the dialog while it exists
    HWND edit = nullptr;  // the password box
    std::string result;   // the password as read from the box when OK was clicked
    bool ok = false;      // OK was clicked
    bool closed = false;  // the dialog has finished; ends the modal loop
};
extern pwdDialog pwdDlg;
// The prompt the dialog shows; the caller sets it before askPassword.
extern std::string pwdPrompt;

inline constexpr const wchar_t* kPwdClass = L"QuillmorePwdDlg";

enum : int {
    idPwdPrompt = 1005,
    idPwdOK = 3102,
    idPwdCancel = 3103,
    idPwdEdit = 3301,
};

// The password box takes at most this many UTF-16 units: what it shows is what is hashed.
inline constexpr int kPasswordMaxUnits = 511;

struct PasswordAnswer {
    std::string text;
    bool ok = false;
};

// Shows the dialog, disabling the owner (when there is one) until it is gone. Not ok for
// Cancel, for closing the window, when the dialog could not be created, and when a quit
// message arrives while it is open (the quit is posted again for the loop it belongs to).
PasswordAnswer askPassword(HWND owner, std::string_view title, std::string_view prompt);
LRESULT CALLBACK pwdWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A child parked at (0, 0) and 10 x 10; the caller places it.
HWND createChildAt(HWND parent, const wchar_t* className, std::string_view text, DWORD style, int id);
// Centres the window on the primary screen.
void centerOnScreen(HWND window);
