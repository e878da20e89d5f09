// Install folders of hostile shapes, scanned and removed for real: names the Win32 path
// rules rewrite, reserved device names, names differing only in case, paths beyond 260
// characters, a folder chain a thousand deep, protected attributes, a file another process
// holds open, links that loop or point out of the folder. Each shape is built in a
// sandbox of its own beside a sentinel tree; every file, folder and link of both is
// recorded byte for byte before the removal, and afterwards nothing may have changed but
// the reviewed items and the folders that held nothing else, and every reviewed item that
// is still there must have been counted as failed.
//
// Names and links no Windows call can make (Wine 8 makes no junctions) are made on the
// Unix side of the prefix by a small shell script.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "inventory/entry.h"
#include "residue/item.h"
#include "residue/removal.h"
#include "residue/scan.h"
#include "uninstall/notes.h"
#include "support/files.h"

namespace {

// The path as the file system spells it, with no Win32 rewriting: trailing dots and
// spaces, device names and lengths beyond MAX_PATH reach the file system as they are.
std::string verbatim(const std::string& path) { return "\\\\?\\" + path; }

bool existsVerbatim(const std::string& path) {
    return GetFileAttributesW(u16(verbatim(path))) != INVALID_FILE_ATTRIBUTES;
}

std::string unixPath(const std::string& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return {};
    char* u = unixName(u16(path));
    if (!u) return {};
    std::string out = u;
    HeapFree(GetProcessHeap(), 0, u);
    return out;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileW(u16(verbatim(path)), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

// Runs a shell script on the Unix side with the folder's Unix path as $1 and waits until
// it has finished (a Unix process gives Wine no handle to wait on: the script leaves a
// mark as its last step). False outside Wine or when the script did not finish.
bool runUnixScript(const std::string& folder, const std::string& script) {
    const std::string file = folder + "\\setup.sh", done = folder + "\\setup.done";
    const std::string unixFolder = unixPath(folder), unixFile = unixPath(file);
    if (unixFolder.empty() || unixFile.empty()) return false;
    if (!writeFile(file, "set -e\ncd \"$1\"\n" + script + "\n: > setup.done\n")) return false;
    std::wstring cmd = static_cast<const wchar_t*>(u16("/bin/sh \"" + unixFile + "\" \"" + unixFolder + "\""));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    bool finished = false;
    for (int waited = 0; waited < 20000 && !(finished = existsVerbatim(done)); waited += 10) Sleep(10);
    DeleteFileW(u16(file));
    DeleteFileW(u16(done));
    return finished;
}

// Removes a tree on the Unix side, where rm never follows a link, whatever the names.
void removeUnixTree(const std::string& root) {
    if (!existsVerbatim(root)) return;
    const std::string parent = root.substr(0, root.rfind('\\'));
    const std::string leaf = root.substr(root.rfind('\\') + 1);
    runUnixScript(parent, "chmod -R u+rwx './" + leaf + "' 2>/dev/null || true\nrm -rf './" + leaf + "'");
}

// A sandbox of the test's own: the install folder and, beside it, the sentinel tree that
// no removal may touch.
class Sandbox {
public:
    explicit Sandbox(const std::string& name)
        : root_(tempFolder() + "\\qlm-hostile\\" + name + "-" + std::to_string(GetCurrentProcessId())) {
        CreateDirectoryW(u16(tempFolder() + "\\qlm-hostile"), nullptr);
        removeUnixTree(root_);
        CreateDirectoryW(u16(root_), nullptr);
    }
    ~Sandbox() { removeUnixTree(root_); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "\\" + rel; }

private:
    std::string root_;
};

// What a path holds: a folder, a link (never followed) or a file with its bytes and
// attributes.
struct Node {
    char kind = 'f';
    DWORD attrs = 0;
    std::string bytes;
    bool operator==(const Node&) const = default;
};
using Tree = std::map<std::string, Node>;  // relative path, exactly as listed -> node

std::string readAll(const std::string& path) {
    std::string out;
    HANDLE h = CreateFileW(u16(verbatim(path)), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<unreadable " + std::to_string(GetLastError()) + ">";
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
}

void record(const std::string& dir, const std::string& rel, Tree& out) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(u16(verbatim(dir) + "\\*"), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = fromWide(fd.cFileName);
        if (name == "." || name == "..") continue;
        const std::string path = dir + "\\" + name, relPath = rel + name;
        Node n;
        n.attrs = fd.dwFileAttributes & ~FILE_ATTRIBUTE_ARCHIVE;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            n.kind = 'l';
        } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            n.kind = 'd';
            record(path, relPath + "\\", out);
        } else {
            n.bytes = readAll(path);
        }
        out[relPath] = n;
    } while (FindNextFileW(find, &fd));
    FindClose(find);
}

// Every file, folder and link below the folder, links not followed.
Tree recordTree(const std::string& root) {
    Tree t;
    record(root, "", t);
    return t;
}

bool below(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '\\';
}

// After a removal of the reviewed items `checked` (relative paths): nothing else changed,
// nothing appeared, a folder went only if everything below it was reviewed, and the
// counts add up: each reviewed item still there failed, each one gone was done, and so was
// each folder that went by itself (one inside a folder that went may have gone with it).
void expectOnlyReviewedWent(const Tree& before, const Tree& after, const std::set<std::string>& checked,
                            const RemovalCounts& r) {
    int itemsGone = 0, itemsLeft = 0, foldersGone = 0, outermostFoldersGone = 0;
    for (const auto& [rel, node] : before) {
        const auto now = after.find(rel);
        if (checked.count(rel)) {
            (now == after.end() ? itemsGone : itemsLeft)++;
            if (now != after.end()) {
                EXPECT_EQ(now->second, node) << "a reviewed item that stayed changed: " << rel;
            }
            continue;
        }
        if (node.kind == 'd' && now == after.end()) {
            ++foldersGone;
            const std::size_t cut = rel.rfind('\\');
            if (cut == std::string::npos || after.count(rel.substr(0, cut))) ++outermostFoldersGone;
            for (const auto& [inner, innerNode] : before) {
                if (below(inner, rel) && innerNode.kind != 'd') {
                    EXPECT_TRUE(checked.count(inner)) << "folder " << rel << " went with " << inner;
                }
            }
            continue;
        }
        if (now == after.end()) {
            ADD_FAILURE() << "not reviewed, but gone: " << rel;
        } else {
            EXPECT_EQ(now->second, node) << "not reviewed, but changed: " << rel;
        }
    }
    for (const auto& [rel, node] : after) {
        if (!before.count(rel)) ADD_FAILURE() << "appeared: " << rel;
    }
    EXPECT_EQ(r.failed, itemsLeft) << "every reviewed item still there counts as failed, nothing else";
    EXPECT_GE(r.done, itemsGone + outermostFoldersGone) << "every item and folder gone counts as done";
    EXPECT_LE(r.done, itemsGone + foldersGone) << "only what went counts as done";
}

std::vector<std::string> relativeItems(const ResidueList& items, const std::string& root) {
    std::vector<std::string> out;
    for (const ResidueItemPtr& item : items) {
        EXPECT_EQ(item->Kind, kindFile);
        EXPECT_TRUE(item->Path.starts_with(root + "\\")) << item->Path;
        out.push_back(item->Path.substr(std::min(item->Path.size(), root.size() + 1)));
    }
    return out;
}

Entry entryAt(const std::string& installLocation) {
    Entry e;
    e.Name = "Qlm Hostile Shape";
    e.InstallLocation = installLocation;
    return e;
}

// The sentinel beside every install folder: files, a nested folder, odd names and the
// targets of the links of the link shapes.
constexpr const char* kSentinel =
    "mkdir -p outside/target/nested 'outside/odd.'\n"
    "printf 'keep me' > outside/target/keep.txt\n"
    "printf '\\000\\001\\002binary\\377' > outside/target/nested/deep.bin\n"
    "printf 'dot' > 'outside/odd./inner.txt'\n"
    "printf 'space' > 'outside/trailing '\n"
    "printf 'ro' > outside/readonly.txt && chmod a-w outside/readonly.txt\n";

struct Shape {
    const char* what;
    const char* script;                   // builds install/ (and more) below the sandbox
    std::vector<std::string> listed;      // the scan's items, relative to the sandbox, in order
    std::vector<std::string> unchecked;   // listed items the user leaves unticked
    int done, failed;
    std::vector<std::string> kept;        // must still be there (besides what the check covers)
    std::function<void(const Sandbox&)> prepare = nullptr;  // Windows-side finishing touches
    const char* install = "install";
};

RemovalCounts runShape(const Shape& s) {
    SCOPED_TRACE(s.what);
    Sandbox box("Shape");
    const bool built = runUnixScript(box.root(), std::string(kSentinel) + "mkdir -p install\n(\n" + s.script + "\n)");
    EXPECT_TRUE(built) << "the Unix side could not build the shape (not under Wine?)";
    if (!built) return {};
    if (s.prepare) s.prepare(box);
    const Tree before = recordTree(box.root());

    const DWORD start = GetTickCount();
    const ResidueList items = scanResidue(entryAt(box.path(s.install)));
    EXPECT_LT(GetTickCount() - start, 10000u) << "the scan took too long";
    EXPECT_EQ(relativeItems(items, box.root()), s.listed);

    std::vector<bool> checked;
    std::set<std::string> reviewed;
    for (const ResidueItemPtr& item : items) {
        const std::string rel = item->Path.substr(std::min(item->Path.size(), box.root().size() + 1));
        const bool tick = std::find(s.unchecked.begin(), s.unchecked.end(), rel) == s.unchecked.end();
        checked.push_back(tick);
        if (tick) reviewed.insert(rel);
    }
    const RemovalCounts r = applyResidue(nullptr, items, checked, "Hostile", nullptr, nullptr);
    EXPECT_EQ(r.done, s.done);
    EXPECT_EQ(r.failed, s.failed);
    expectOnlyReviewedWent(before, recordTree(box.root()), reviewed, r);
    for (const std::string& rel : s.kept) EXPECT_TRUE(existsVerbatim(box.path(rel))) << rel;
    EXPECT_TRUE(existsVerbatim(box.path("outside\\target\\keep.txt")));
    return r;
}

void setAttributes(const std::string& path, DWORD attrs) {
    ASSERT_TRUE(SetFileAttributesW(u16(verbatim(path)), attrs)) << path;
}

}  // namespace

// Win32 drops trailing dots and spaces from a path's names, so "a." names the file "a":
// such a name cannot be reached by its path. Its item fails and is counted; the file the
// rewritten path names instead is never touched, a folder so named is listed (it cannot
// be walked into by its path) and keeps the folder that holds it.
TEST(HostileFs, NamesWin32Rewrites) {
    const Shape shapes[] = {
        {"trailing dots and spaces beside their plain twins, the twins unticked",
         "cd install\n"
         "printf a > a && printf a-dot > a. && printf b > b && printf b-space > 'b ' && printf c > c\n"
         "printf c-dots > 'c. .' && mkdir d d. && printf secret > d./secret.txt\n",
         {"install\\a", "install\\a.", "install\\b", "install\\b ", "install\\c", "install\\c. .", "install\\d."},
         {"install\\a", "install\\b", "install\\c"},
         0,
         4,
         {"install\\a.", "install\\b ", "install\\c. .", "install\\d.\\secret.txt"}},
        {"a folder named with a trailing dot, unticked, keeps its parent",
         "cd install\nprintf x > x.txt && mkdir e e. && printf secret > e./secret.txt\n",
         {"install\\e.", "install\\x.txt"},
         {"install\\e."},
         1,
         0,
         {"install\\e.\\secret.txt"}},
    };
    for (const Shape& s : shapes) runShape(s);
}

// Device names reach the device, not the file: the shell refuses them and each counts as
// failed; the file beside them still goes and the folder stays.
TEST(HostileFs, ReservedNames) {
    runShape({"reserved device names",
              "cd install\n"
              "for n in CON NUL AUX COM1 LPT1 con.txt; do printf \"$n\" > \"$n\"; done\nprintf ok > ok.txt\n",
              {"install\\AUX", "install\\COM1", "install\\CON", "install\\LPT1", "install\\NUL", "install\\con.txt",
               "install\\ok.txt"},
              {},
              1,
              6,
              {"install"}});
}

TEST(HostileFs, CaseNonBmpAndProtectedAttributes) {
    const Shape shapes[] = {
        {"names differing only in case: one is listed, the other keeps the folder",
         "cd install\nprintf upper > README.TXT && printf mixed > Readme.txt && printf o > other.txt\n",
         {"install\\README.TXT", "install\\other.txt"},
         {},
         2,
         0,
         {"install\\Readme.txt"}},
        {"names beyond the Basic Multilingual Plane",
         "cd install\nmkdir '\xF0\xA0\x80\x80' && printf e > '\xF0\xA0\x80\x80/\xF0\xA0\x80\x81.txt'\n"
         "printf s > '\xF0\x9F\x98\x80.txt'\n",
         {"install\\\xF0\x9F\x98\x80.txt", "install\\\xF0\xA0\x80\x80\\\xF0\xA0\x80\x81.txt"},
         {},
         4,  // both files, their folder and the install folder
         0,
         {}},
        {"read-only, hidden and system files go as reviewed",
         "cd install\nmkdir sub && printf r > ro.txt && printf h > hidden.txt && printf s > sys.txt\n"
         "printf r2 > sub/ro2.txt\n",
         {"install\\hidden.txt", "install\\ro.txt", "install\\sub\\ro2.txt", "install\\sys.txt"},
         {},
         6,
         0,
         {},
         [](const Sandbox& box) {
             setAttributes(box.path("install\\ro.txt"), FILE_ATTRIBUTE_READONLY);
             setAttributes(box.path("install\\hidden.txt"), FILE_ATTRIBUTE_HIDDEN);
             setAttributes(box.path("install\\sys.txt"),
                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
             setAttributes(box.path("install\\sub\\ro2.txt"), FILE_ATTRIBUTE_READONLY);
         }},
    };
    for (const Shape& s : shapes) runShape(s);
}

// The walk reaches paths beyond MAX_PATH where the file system lists them (Wine does
// without the \\?\ prefix); the shell takes none of them (Wine's crashes on them), so
// each is left where it is and counts as failed, and the folders that hold it stay.
TEST(HostileFs, LongPaths) {
    const std::string seg(40, 'p'), name(200, 'n');
    std::string chain, script = "cd install\n";
    for (int i = 0; i < 8; ++i) chain += seg + std::to_string(i) + "\\";
    std::string unixChain = chain;
    std::replace(unixChain.begin(), unixChain.end(), '\\', '/');
    script += "mkdir -p '" + unixChain + "' && printf deep > '" + unixChain + name + ".txt'\nprintf top > top.txt\n";
    Shape s{"a chain of folders and a long name, more than 560 characters below the install folder",
            "", {"install\\" + chain + name + ".txt", "install\\top.txt"}, {}, 1, 1, {"install\\" + chain + name + ".txt"}};
    s.script = script.c_str();
    runShape(s);

    // Unticked, the deep file keeps its whole chain; the emptied folders above it do not go.
    s.what = "the deep file unticked";
    s.unchecked = {"install\\" + chain + name + ".txt"};
    s.done = 1;
    s.failed = 0;
    s.kept = {"install\\" + chain + name + ".txt"};
    runShape(s);
}

// A chain of 150 nested empty folders, deeper than MAX_PATH: the walk and the look into each
// folder before it goes neither overflow a stack nor take long. (Wine resolves every path
// name by name, so a walk costs the square of the depth: a thousand took 30 s.)
TEST(HostileFs, ADeepChainOfEmptyFolders) {
    std::string chain;
    for (int i = 0; i < 150; ++i) chain += "x/";
    const std::string script = "cd install\nmkdir -p '" + chain + "' && printf top > top.txt\n";
    Shape s{"150 empty folders below one file", "", {"install\\top.txt"}, {}, 2, 0, {}};
    s.script = script.c_str();
    runShape(s);
}

namespace {

// Runs file_holder on a file until the object goes.
class HeldByAnotherProcess {
public:
    explicit HeldByAnotherProcess(const std::string& path) {
        const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
        const std::string readyName = "QlmHolderReady-" + tag, releaseName = "QlmHolderRelease-" + tag;
        ready_ = CreateEventW(nullptr, TRUE, FALSE, u16(readyName));
        release_ = CreateEventW(nullptr, TRUE, FALSE, u16(releaseName));
        std::wstring cmd = static_cast<const wchar_t*>(
            u16("\"" + std::string(QLM_TEST_FILE_HOLDER) + "\" \"" + path + "\" " + readyName + " " + releaseName));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        held_ = WaitForSingleObject(ready_, 10000) == WAIT_OBJECT_0;
    }
    ~HeldByAnotherProcess() {
        SetEvent(release_);
        if (process_) {
            if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
            CloseHandle(process_);
        }
        CloseHandle(ready_);
        CloseHandle(release_);
    }
    HeldByAnotherProcess(const HeldByAnotherProcess&) = delete;
    HeldByAnotherProcess& operator=(const HeldByAnotherProcess&) = delete;
    bool held() const { return held_; }

private:
    HANDLE ready_ = nullptr, release_ = nullptr, process_ = nullptr;
    bool held_ = false;
};

}  // namespace

// The file a running program holds fails and counts; the others still go; no folder goes,
// since one of them still holds that file; and the user's summary says so.
TEST(HostileFs, AFileHeldOpenByAnotherProcess) {
    std::unique_ptr<HeldByAnotherProcess> holder;
    Shape s{"a file held open without sharing by another process",
            "cd install\nmkdir sub && printf a > a.txt && printf held > held.dll && printf b > sub/b.txt\n",
            {"install\\a.txt", "install\\held.dll", "install\\sub\\b.txt"},
            {},
            2,
            1,
            {"install\\held.dll", "install\\sub"},
            [&](const Sandbox& box) {
                holder = std::make_unique<HeldByAnotherProcess>(box.path("install\\held.dll"));
                ASSERT_TRUE(holder->held()) << "file_holder did not take the file";
            }};
    const RemovalCounts r = runShape(s);
    EXPECT_EQ(removalNote(r.done, r.failed, false), "已清理 2 项残留，1 项失败");
    holder.reset();
}

// Links inside the install folder (loops, links out of it, links to nothing) are listed
// like files and never entered. Removing one must never reach what it points to, and
// Wine's shell moves the target of a link it is given: so a link to a folder, or one whose
// file is known by another name, stays and counts as failed. (Wine lists neither a link
// to nothing nor a link to itself.)
TEST(HostileFs, LinksThatLoopOrLeadOut) {
    const Shape shapes[] = {
        {"loops and links out of the install folder",
         "cd install\nprintf a > a.txt && mkdir sub\n"
         "ln -s \"$1/install\" loop && ln -s .. sub/up && ln -s ../outside/target out\n"
         "ln -s ../outside/target/keep.txt filelink && ln -s nowhere dangling && ln -s self self\n"
         "ln -s ../outside/target/keep.txt keep.txt && ln -s ../outside/target target\n",  // named as their targets
         {"install\\a.txt", "install\\filelink", "install\\keep.txt", "install\\loop", "install\\out",
          "install\\sub\\up", "install\\target"},
         {},
         1,
         6,
         {"install\\loop", "install\\out", "install\\filelink", "install\\sub\\up", "outside\\target\\nested\\deep.bin"}},
        {"links unticked keep their folders",
         "cd install\nprintf a > a.txt && mkdir sub && ln -s .. sub/up && ln -s ../outside/target out\n",
         {"install\\a.txt", "install\\out", "install\\sub\\up"},
         {"install\\out", "install\\sub\\up"},
         1,
         0,
         {"install\\out", "install\\sub\\up"}},
        {"the install folder itself a link out",
         "rmdir install && ln -s outside/target install\n",
         {"install"},
         {},
         0,
         1,
         {"install", "outside\\target\\keep.txt"}},
    };
    for (const Shape& s : shapes) runShape(s);
}
