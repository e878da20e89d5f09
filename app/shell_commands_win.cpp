#include "app/shell_commands.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "app/context_menu.h"
#include "base/text.h"
#include "ui/window_util.h"

namespace {
static_assert(sizeof(SHELLEXECUTEINFOW) == 112);

bool shellExecute(const wchar_t* verb, const std::string& file) {
    const WideText wide = u16(file);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.lpVerb = verb;
    info.lpFile = wide;
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}
}  // namespace

void appendMenuItem(HMENU menu, int id, std::string_view caption) {
    if (id == 0) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        return;
    }
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), u16(caption));
}

void copyToClipboard(std::string_view text) {
    if (!OpenClipboard(hwndMain)) return;
    EmptyClipboard();
    const std::u16string wide = utf8ToUtf16(text);
    const std::size_t bytes = (wide.size() + 1) * sizeof(char16_t);
    if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes)) {
        if (void* p = GlobalLock(mem)) {
            std::memcpy(p, wide.c_str(), bytes);
            GlobalUnlock(mem);
            // The clipboard owns the memory once it took it; on failure it is still ours.
            if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
        } else {
            GlobalFree(mem);
        }
    }
    CloseClipboard();
}

bool openInExplorer(std::string_view path) {
    const std::string folder = locationToOpen(path);
    if (folder.empty()) return false;
    return shellExecute(L"open", folder);
}

bool isElevated() { return IsUserAnAdmin() != FALSE; }

bool relaunchAsAdmin() {
    const std::string exe = currentExePath();
    if (exe.empty()) return false;
    return shellExecute(L"runas", exe);
}

std::string currentExePath() {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    // A full buffer means the path was cut short: a cut path could name another program,
    // which must never be started with administrator rights.
    if (n == 0 || n >= MAX_PATH) return {};
    return fromWide(buf, n);
}
