// Uninstallers that hand their work over: many copy themselves to the temp folder, start
// the copy and exit at once, so the first process ending says nothing about the uninstall
// being over. These are the decisions behind waiting for such copies: which processes
// descend from the uninstaller, and which of them are its own work (their program lies in
// the temp folder, the uninstaller's folder or the install folder) rather than something it
// merely opened, like a browser showing a farewell page.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One process as a snapshot lists it, with what opening it told.
struct ProcessInfo {
    std::uint32_t pid = 0;
    std::uint32_t parentPid = 0;  // the creator's id when it was created; may be reused since
    std::uint64_t created = 0;    // creation time, 100 ns units (FILETIME)
    std::uint64_t exited = 0;     // exit time, 0 while it runs
    std::string program;          // full path of its executable, "" when unknown
};

// Whether `child` was started by `parent`. Process ids are reused, so the id alone is not
// proof: the child must have been created no earlier than the parent and, when the parent
// has ended, no later than its exit. Equal times count, because the clock that stamps
// them is coarse and a child started at once can carry its parent's very tick.
bool startedBy(const ProcessInfo& child, const ProcessInfo& parent);

// The snapshot rows that descend from the tracked processes, directly or further down, in
// the order they were found. A row whose id is tracked already is skipped: the caller holds
// every tracked process open, so no other process can carry its id meanwhile. `inspect`
// fills in a candidate row's created, exited and program (by opening the process) and
// answers false when it cannot, which leaves that row out. Only rows whose parent id is
// one of the tracked or found processes are inspected.
std::vector<ProcessInfo> findDescendants(const std::vector<ProcessInfo>& rows,
                                         const std::vector<ProcessInfo>& tracked,
                                         const std::function<bool(ProcessInfo&)>& inspect);

// A folder in the form the waiting compares with: cleaned, trailing backslashes removed,
// lower-cased. Empty when the folder must never count: empty or relative, a drive or share
// root, or a protected folder (isGenericDir), whose programs are not the uninstaller's.
std::string waitFolder(std::string_view folder);

// The install folder a registration names: environment variables expanded, white space
// trimmed, one pair of surrounding double quotes removed (and trimmed again).
std::string installFolderFrom(std::string_view installLocation);

// The folders whose programs are waited for, each through waitFolder, without duplicates:
// the temp folder, the uninstaller's folder (not when it belongs to Windows, as msiexec's
// does, nor when the program is a bare name) and the install folder.
std::vector<std::string> handOverFolders(std::string_view tempDir, std::string_view uninstaller,
                                         std::string_view installLocation);

// What the wait makes of a process it found, from what it could learn of its program. A
// process only just created cannot name its program yet (Wine answers an empty path for a
// few milliseconds): it stays undecided, and is looked at again, while it runs and looks
// are left; a program that can never be named is not held against the uninstall.
enum class HandOverVerdict { Waited, NotWaited, Undecided };
HandOverVerdict judgeHandOver(std::string_view program, bool ended, int looksLeft,
                              const std::vector<std::string>& folders);

// Whether the program lies in one of the folders or below it. Folders as waitFolder gives
// them; the program is cleaned and compared without regard to letter case.
bool liesInFolders(std::string_view program, const std::vector<std::string>& folders);
