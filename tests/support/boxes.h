// Message boxes of this process answered the way a user would, with what each said.
#pragma once
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/window_util.h"

struct Box {
    std::string title, text;
    bool operator==(const Box&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Box& b) { return os << "[" << b.title << "] " << b.text; }

// The user in front of the screen while it lives: presses a button on every message box
// this process shows, once its text is filled in (OK unless `choose` picks another), and
// keeps what each said. With `closeJobDialogs`, a review or progress window is noted and
// closed, for flows that must show neither, so that a fault fails the test instead of
// hanging it.
class BoxAnswerer {
public:
    using Choice = std::function<int(const Box&)>;
    explicit BoxAnswerer(Choice choose = {}, bool closeJobDialogs = false)
        : choose_(std::move(choose)), closeJobDialogs_(closeJobDialogs), thread_([this] { run(); }) {}
    ~BoxAnswerer() { stop(); }
    std::vector<Box> seen() {
        std::lock_guard lock(mu_);
        return boxes_;
    }
    // The texts of the boxes titled `title`, in the order shown.
    std::vector<std::string> textsTitled(const std::string& title) {
        std::vector<std::string> out;
        for (const Box& b : seen())
            if (b.title == title) out.push_back(b.text);
        return out;
    }
    bool sawJobDialog() const { return jobDialog_; }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    static BOOL CALLBACK visit(HWND w, LPARAM self) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != GetCurrentProcessId() || !IsWindowVisible(w)) return TRUE;
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        auto* user = reinterpret_cast<BoxAnswerer*>(self);
        const std::wstring c(cls);
        if (c == L"#32770") user->answer(w);
        if (user->closeJobDialogs_ && (c == L"QuillmoreResidueDlg" || c == L"QuillmoreProgressDlg")) {
            user->jobDialog_ = true;
            PostMessageW(w, WM_CLOSE, 0, 0);
        }
        return TRUE;
    }
    void answer(HWND box) {
        if (answered_.count(box)) return;
        const std::string text = getText(GetDlgItem(box, 0xFFFF));
        if (text.empty()) return;  // not filled in yet
        answered_.insert(box);
        const Box b{getText(box), text};
        {
            std::lock_guard lock(mu_);
            boxes_.push_back(b);
        }
        PostMessageW(box, WM_COMMAND, choose_ ? choose_(b) : IDOK, 0);
    }
    void run() {
        while (!stop_) {
            EnumWindows(&BoxAnswerer::visit, reinterpret_cast<LPARAM>(this));
            Sleep(10);
        }
    }
    const Choice choose_;
    const bool closeJobDialogs_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> jobDialog_{false};
    std::mutex mu_;
    std::vector<Box> boxes_;
    std::set<HWND> answered_;
    std::thread thread_;
};
