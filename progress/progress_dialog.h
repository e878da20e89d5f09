// Cancellable jobs behind a small modal progress window. A job runs on its own worker and
// reports with reportProgress / polls isCancelled; the UI thread keeps pumping messages
// until the job has returned. Only one job runs at a time.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

struct progressState {
    std::mutex mu;  // guards the four fields below, held only while copying them
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::string text;
    bool cancelled = false;
};
extern progressState jobProgress;

// The dialog window; 0 while none exists. Written by the UI thread, read by the worker.
extern std::atomic<HWND> hwndProgress;
extern HWND hwndProgressText;
extern HWND hwndProgressBar;
extern HWND hwndProgressCancel;

enum : int {
    idProgressText = 3201,
    idProgressBar = 3202,
    idProgressCancel = 3203,
};

// By every caller's convention: (steps that succeeded, steps that failed).
struct JobCounts {
    int first = 0;
    int second = 0;
};
struct JobOutcome {
    int first = 0;
    int second = 0;
    bool cancelled = false;
};
using Job = std::function<JobCounts()>;

// UI thread only; blocks while pumping messages until the job has returned.
JobOutcome runWithProgress(HWND owner, std::string_view title, const Job& job);
// For the job, on its worker.
void reportProgress(std::int64_t done, std::int64_t total, std::string_view text);
bool isCancelled();

void centerWindow(HWND window, HWND over);
LRESULT CALLBACK progressWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
