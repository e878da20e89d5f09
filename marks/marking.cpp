#include "marks/marking.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "marks/identity.h"

std::string markStatusText(bool marked, std::string_view name) {
    std::string text = "已";
    text += marked ? "标记为垃圾" : "取消垃圾标记";
    text += "：";
    text += name;
    return text;
}

std::string markFailureText(std::string_view error) {
    std::string text = "同步到服务器失败：";
    text += error;
    text += "\n\n本地显示已改动，但服务器没有保存。";
    return text;
}

namespace {
// One program's writes: turns are handed out in command order and served in that order.
struct markLine {
    unsigned long long issued = 0;   // turns handed out
    unsigned long long serving = 0;  // the turn allowed to write now
    bool latestMarked = false;       // what the newest command asked for
    bool serverMarked = false;       // what the service holds, as far as the line has seen
};

// lineMu guards lines and nothing else; it is never held while markMu is taken, a window
// is called or a request is sent.
std::mutex lineMu;
std::condition_variable turnPassed;
std::map<std::string, markLine> lines;
}  // namespace

MarkWrite joinMarkLine(std::string_view name, std::string_view publisher, bool marked) {
    MarkWrite write{identOf(name, publisher), 0, marked};
    std::lock_guard lock(lineMu);
    auto [it, fresh] = lines.try_emplace(write.program);
    markLine& line = it->second;
    if (fresh) line.serverMarked = !marked;
    write.turn = line.issued++;
    line.latestMarked = marked;
    return write;
}

void waitForTurn(const MarkWrite& write) {
    std::unique_lock lock(lineMu);
    turnPassed.wait(lock, [&] { return lines.at(write.program).serving == write.turn; });
}

MarkUndo undoAfterFailure(const MarkWrite& write) {
    std::lock_guard lock(lineMu);
    const markLine& line = lines.at(write.program);
    // A later command already put its own state on the list; its write still follows.
    if (line.issued != write.turn + 1) return {};
    return {true, line.serverMarked};
}

MarkUndo laterCommandSince(const MarkWrite& write) {
    std::lock_guard lock(lineMu);
    const markLine& line = lines.at(write.program);
    if (line.issued == write.turn + 1) return {};
    return {true, line.latestMarked};
}

void finishTurn(const MarkWrite& write, bool succeeded) {
    {
        std::lock_guard lock(lineMu);
        auto it = lines.find(write.program);
        markLine& line = it->second;
        if (succeeded) line.serverMarked = write.marked;
        ++line.serving;
        if (line.serving == line.issued) lines.erase(it);  // nobody waits: the line closes
    }
    turnPassed.notify_all();
}

std::size_t markLinesOpen() {
    std::lock_guard lock(lineMu);
    return lines.size();
}
