// Message boxes of this process answered the way a user would, with what each said.
#pragma once
#include <windows.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ui/window_util.h"

struct Box {
    std::string title, text;
    bool operator==(const Box&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Box& b) { return os << "[" << b.title << "] " << b.text; }

// Presses OK on every message box this process shows, once its text is filled in, and
// keeps what each said.
class BoxAnswerer {
public:
    BoxAnswerer() : thread_([this] { run(); }) {}
    ~BoxAnswerer() {
        stop_ = true;
        thread_.join();
    }
    std::vector<Box> seen() {
        std::lock_guard lock(mu_);
        return boxes_;
    }

private:
    static BOOL CALLBACK visit(HWND w, LPARAM self) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        wchar_t cls[32] = {};
        GetClassNameW(w, cls, 32);
        if (pid == GetCurrentProcessId() && std::wstring(cls) == L"#32770" && IsWindowVisible(w))
            reinterpret_cast<BoxAnswerer*>(self)->answer(w);
        return TRUE;
    }
    void answer(HWND box) {
        if (answered_.count(box)) return;
        const std::string text = getText(GetDlgItem(box, 0xFFFF));
        if (text.empty()) return;  // not filled in yet
        answered_.insert(box);
        {
            std::lock_guard lock(mu_);
            boxes_.push_back({getText(box), text});
        }
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    void run() {
        while (!stop_) {
            EnumWindows(&BoxAnswerer::visit, reinterpret_cast<LPARAM>(this));
            Sleep(10);
        }
    }
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<Box> boxes_;
    std::set<HWND> answered_;
    std::thread thread_;
};
