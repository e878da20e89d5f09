#include "uninstall/launch.h"

#include <objbase.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>

#include "base/text.h"
#include "inventory/registry.h"
#include "residue/reg_backup.h"
#include "uninstall/command.h"
#include "uninstall/handover.h"
#include "uninstall/launch_note.h"

namespace {

// How often the hand-over wait looks for new processes. A copy that starts a process of
// its own and ends before the next look is missed, so the look is frequent; a snapshot
// costs well under a millisecond.
constexpr DWORD kPollMs = 100;

// The registration gets 25 looks, 200 ms apart, to disappear after the uninstaller ended.
constexpr int kRegistrationPolls = 25;
constexpr DWORD kRegistrationPollMs = 200;

std::uint64_t ticks(const FILETIME& t) {
    return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

bool hasEnded(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// Creation and exit times of an open process. An exit time that reads 0 stays unknown:
// the process is held open, so its id cannot go to another process anyway.
bool readTimes(HANDLE process, ProcessInfo& info) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return false;
    info.created = ticks(created);
    info.exited = hasEnded(process) ? ticks(exited) : 0;
    return info.created != 0;
}

std::string imagePath(HANDLE process) {
    std::wstring buf(32768, L'\0');
    DWORD size = static_cast<DWORD>(buf.size());
    if (!QueryFullProcessImageNameW(process, 0, buf.data(), &size)) return {};
    return fromWide(buf.data(), size);
}

std::vector<ProcessInfo> snapshotRows() {
    std::vector<ProcessInfo> rows;
    Owned<HANDLE, handles_detail::closeHandle, invalidHandle> snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return rows;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL more = Process32FirstW(snap.get(), &pe); more; more = Process32NextW(snap.get(), &pe)) {
        ProcessInfo row;
        row.pid = pe.th32ProcessID;
        row.parentPid = pe.th32ParentProcessID;
        rows.push_back(std::move(row));
    }
    return rows;
}

// How many looks a process gets to name its program before it counts as not waited for
// (see judgeHandOver): five seconds at one look per kPollMs.
constexpr int kUndecidedLooks = 50;

// One process the wait keeps an eye on. Its handle is held until the wait ends, which also
// keeps its id from going to another process meanwhile.
struct Tracked {
    ProcessInfo info;
    HANDLE handle = nullptr;  // the root's is the caller's; the others are in `owned`
    bool waited = false;
    int undecided = 0;  // looks left to learn its program's path; 0 once decided
};

// Decides whether a tracked process is waited for once its program's path can be read.
void decide(Tracked& t, const std::vector<std::string>& folders) {
    if (t.undecided == 0) return;
    if (t.info.program.empty()) t.info.program = imagePath(t.handle);
    switch (judgeHandOver(t.info.program, hasEnded(t.handle), t.undecided, folders)) {
    case HandOverVerdict::Undecided: --t.undecided; return;
    case HandOverVerdict::Waited: t.waited = true; break;
    case HandOverVerdict::NotWaited: t.waited = false; break;
    }
    t.undecided = 0;
}

// The long form of a path that exists (GetTempPathW may answer in 8.3 names, while
// running programs are reported by their long names); other paths as they are.
std::string longPath(const std::string& path) {
    if (path.empty()) return path;
    const WideText w = u16(path);
    if (!w.get()) return path;
    const DWORD n = GetLongPathNameW(w, nullptr, 0);
    if (n == 0) return path;
    std::wstring buf(n, L'\0');
    const DWORD got = GetLongPathNameW(w, buf.data(), n);
    if (got == 0 || got >= n) return path;
    return fromWide(buf.data(), got);
}

std::string tempFolder() {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH) return {};
    return fromWide(buf, n);
}

// The Win32 error for a ShellExecute error code (SE_ERR_*, at most 32). The codes for a
// missing file or path, access, memory and format are Win32 codes already.
DWORD shellErrorCode(INT_PTR code) {
    switch (code) {
    case 0: return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_FNF: return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF: return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED: return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM: return ERROR_NOT_ENOUGH_MEMORY;
    case ERROR_BAD_FORMAT: return ERROR_BAD_FORMAT;
    case SE_ERR_SHARE: return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC: return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY: return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND: return ERROR_DLL_NOT_FOUND;
    default: return ERROR_SUCCESS;
    }
}

}  // namespace

LaunchResult launchProcess(std::string_view program, std::string_view arguments, std::string_view directory) {
    LaunchResult result;
    const WideText file = u16(program);
    const WideText params = u16(arguments);
    const WideText dir = u16(directory);
    if (!file.get() || program.empty()) {
        result.error = ERROR_INVALID_PARAMETER;
        return result;
    }
    // The shell may hand the start to extensions that need COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof(sei);
    // NOASYNC: a worker has no message loop for the shell to finish its work in.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    sei.lpVerb = L"open";
    sei.lpFile = file;
    sei.lpParameters = arguments.empty() ? nullptr : static_cast<const wchar_t*>(params);
    sei.lpDirectory = directory.empty() ? nullptr : static_cast<const wchar_t*>(dir);
    sei.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&sei)) {
        result.process.reset(sei.hProcess);
    } else {
        result.error = GetLastError();
        // The shell's own error box can leave the last error cleared (Wine does); the
        // old-style code in hInstApp still tells what went wrong.
        if (result.error == ERROR_SUCCESS) result.error = shellErrorCode(reinterpret_cast<INT_PTR>(sei.hInstApp));
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return result;
}

void waitForHandOvers(HANDLE root, const std::vector<std::string>& folders) {
    std::vector<Tracked> tracked;
    std::vector<ProcessHandle> owned;
    {
        Tracked r;
        r.info.pid = GetProcessId(root);
        r.handle = root;
        r.waited = true;
        // Without its creation time no child can be proven the root's: only the root is waited for.
        readTimes(root, r.info);
        tracked.push_back(std::move(r));
    }

    for (;;) {
        bool running = false;
        for (Tracked& t : tracked) {
            if (t.info.exited == 0 && hasEnded(t.handle)) readTimes(t.handle, t.info);
            decide(t, folders);
            if ((t.waited || t.undecided) && !hasEnded(t.handle)) running = true;
        }

        // Candidates are opened while the snapshot is examined; the ones adopted keep their
        // handle, the others are closed when this round ends.
        std::vector<std::pair<std::uint32_t, ProcessHandle>> opened;
        auto inspect = [&](ProcessInfo& row) {
            ProcessHandle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, row.pid));
            if (!h || !readTimes(h.get(), row)) return false;
            row.program = imagePath(h.get());
            opened.emplace_back(row.pid, std::move(h));
            return true;
        };
        std::vector<ProcessInfo> infos;
        for (const Tracked& t : tracked) infos.push_back(t.info);
        const std::vector<ProcessInfo> found = findDescendants(snapshotRows(), infos, inspect);
        for (const ProcessInfo& p : found) {
            auto it = std::find_if(opened.begin(), opened.end(), [&](const auto& o) { return o.first == p.pid; });
            if (it == opened.end()) continue;
            Tracked t;
            t.info = p;
            t.handle = it->second.get();
            t.undecided = kUndecidedLooks;
            decide(t, folders);
            if ((t.waited || t.undecided) && !hasEnded(t.handle)) running = true;
            owned.push_back(std::move(it->second));
            tracked.push_back(std::move(t));
        }

        // Done once everything waited for has ended and a look taken after that found no
        // new process: a child started just before its parent exited is still seen.
        if (!running && found.empty()) return;
        if (!running) {
            Sleep(kPollMs);  // what was found has ended or is not waited for: look once more
            continue;
        }

        std::vector<HANDLE> live;
        for (const Tracked& t : tracked)
            if ((t.waited || t.undecided) && !hasEnded(t.handle) && live.size() < MAXIMUM_WAIT_OBJECTS)
                live.push_back(t.handle);
        if (!live.empty())
            WaitForMultipleObjects(static_cast<DWORD>(live.size()), live.data(), FALSE, kPollMs);
    }
}

UninstallRun runUninstall(const Entry& entry) {
    UninstallRun run;
    if (entry.UninstallString.empty()) return run;
    const CommandParts parts = splitCommand(entry.UninstallString);
    if (parts.Program.empty()) return run;

    LaunchResult launched = launchProcess(parts.Program, parts.Arguments, "");
    if (!launched.process) {
        run.code = launched.error;
        return run;
    }

    waitForHandOvers(launched.process.get(),
                     handOverFolders(longPath(tempFolder()), longPath(parts.Program),
                                     longPath(installFolderFrom(entry.InstallLocation))));

    DWORD code = 0;
    GetExitCodeProcess(launched.process.get(), &code);
    run.ok = true;
    run.code = code;

    for (int i = 0; i < kRegistrationPolls && keyExists(entry); ++i) Sleep(kRegistrationPollMs);
    if (keyExists(entry)) run.cleanup = deleteEntry(entry) ? 1 : -1;
    return run;
}

bool deleteEntry(const Entry& entry) {
    const std::string& path = entry.KeyPath;
    // A NUL would end the subkey name early, and a null name deletes the parent's contents.
    if (path.find('\0') != std::string::npos) return false;
    const std::size_t cut = path.rfind('\\');
    if (cut == std::string::npos || cut == 0 || cut + 1 == path.size()) return false;

    const RegBackup backup = backupRegKeys({RegKeyRef{entry.Hive, path, entry.Wow64}}, entry.Name);
    if (backup.saved.empty() || !backup.saved[0]) return false;

    const RegOpenResult parent = regOpen(entry.Hive, std::string_view(path).substr(0, cut), entry.Wow64);
    if (!parent.ok()) return false;
    return RegDeleteTreeW(parent.key.get(), u16(std::string_view(path).substr(cut + 1))) == ERROR_SUCCESS;
}

std::string startFailedNote(std::uint32_t code) {
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = n && buf ? fromWide(buf, n) : std::string();
    if (buf) LocalFree(buf);
    return startFailedNoteFrom(text, code);
}
