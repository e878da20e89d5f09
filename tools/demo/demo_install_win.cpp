/*
 * Carries out the demo set's installation and removal against the live registry and file system.
 * installDemoProgram creates folders, copies or writes each file, then replaces the registration
 * and publisher keys through writeKey, which deletes the old tree before recreating it.
 * removeDemoProgram undoes these steps, keeps going after failures and reports the first one.
 * installDemoSet writes a DWORD marker under HKCU only after every program succeeds,
 * demoSetInstalled reads it back, and demoInstallerMain turns the arguments into a removal, a skip
 * or a reinstall, with --force removing the set first.
 */
#include <windows.h>

#include <set>

#include "base/handles.h"
#include "base/text.h"
#include "tools/demo/demo_install.h"

namespace {

// Machine32 and Machine64 both map to HKLM; only viewOf tells them apart.
HKEY rootOf(DemoHive h) { return h == DemoHive::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
// HKCU is shared by both views, so the 64-bit flag there only keeps the calls uniform.
REGSAM viewOf(DemoHive h) { return h == DemoHive::Machine32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

// Used only in error text; the trailing "?" covers a value outside the enum.
std::string hiveLabel(DemoHive h) {
    switch (h) {
        case DemoHive::Machine64: return "HKLM";
        case DemoHive::Machine32: return "HKLM(32)";
        case DemoHive::User: return "HKCU";
    }
    return "?";
}

// For example, failure("cannot open", "HKCU\\Software\\X", 5) gives "cannot open
// HKCU\\Software\\X: Win32 error 5".
std::string failure(const std::string& what, const std::string& subject, DWORD code) {
    return what + " " + subject + ": Win32 error " + std::to_string(code);
}

// Both codes mean the item is already absent, which removal treats as success.
bool gone(LSTATUS rc) { return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND; }

// Deletes a key with everything below it. A key (or parent) that is not there is fine.
DemoStatus deleteKeyTree(DemoHive hive, const std::string& path) {
    // The path is split at its last backslash: "Software\\A\\B" opens "Software\\A" and deletes
    // "B"; a path without one opens the root itself (empty parent) and deletes the whole path as
    // the leaf.
    const std::size_t cut = path.rfind('\\');
    const std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
    const std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
    KeyHandle key;
    LSTATUS rc = RegOpenKeyExW(rootOf(hive), u16(parent), 0,
                               KEY_READ | KEY_WRITE | DELETE | viewOf(hive), key.put());
    // A missing parent means there is nothing to delete.
    if (gone(rc)) return {};
    if (rc != ERROR_SUCCESS) return {failure("cannot open", hiveLabel(hive) + "\\" + parent, rc)};
    // RegDeleteTreeW removes the leaf with all its values and subkeys through the parent handle; a
    // leaf that is already gone counts as done.
    rc = RegDeleteTreeW(key.get(), u16(leaf));
    if (rc != ERROR_SUCCESS && !gone(rc)) {
        return {failure("cannot delete", hiveLabel(hive) + "\\" + path, rc)};
    }
    return {};
}

// Deletes a key that holds neither values nor subkeys; anything else stays.
void deleteKeyIfEmpty(DemoHive hive, const std::string& path) {
    // Both counts start at 1, so a failed open or query can never let the key look empty.
    DWORD subkeys = 1, values = 1;
    {
        // The inner scope ends the handle's lifetime before the key is deleted.
        KeyHandle key;
        if (RegOpenKeyExW(rootOf(hive), u16(path), 0, KEY_READ | viewOf(hive), key.put()) !=
            ERROR_SUCCESS) {
            return;
        }
        if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                             &values, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            return;
        }
    }
    // The result is ignored: a key that cannot be deleted simply stays.
    if (subkeys == 0 && values == 0) RegDeleteKeyExW(rootOf(hive), u16(path), viewOf(hive), 0);
}

// A DWORD is written as its 4 bytes; strings are sized as UTF-16 units plus the terminator, so
// "abc" takes (3 + 1) * 2 = 8 bytes.
DemoStatus setValue(HKEY key, const DemoValue& v, const std::string& where) {
    LSTATUS rc;
    if (v.type == DemoValue::Dword) {
        const DWORD n = v.number;
        rc = RegSetValueExW(key, u16(v.name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n),
                            sizeof n);
    } else {
        const WideText text = u16(v.text);
        const DWORD bytes = static_cast<DWORD>((text.buf.size() + 1) * sizeof(char16_t));
        // Any type other than Dword and ExpandSz is written as REG_SZ.
        rc = RegSetValueExW(key, u16(v.name), 0, v.type == DemoValue::ExpandSz ? REG_EXPAND_SZ : REG_SZ,
                            reinterpret_cast<const BYTE*>(text.buf.c_str()), bytes);
    }
    if (rc != ERROR_SUCCESS) return {failure("cannot write", where + " " + v.name, rc)};
    return {};
}

// Replaces the key with exactly the values given.
DemoStatus writeKey(const DemoKey& k) {
    // Deleting first drops values and subkeys that k does not list, so the key ends up with
    // k.values alone.
    if (DemoStatus s = deleteKeyTree(k.hive, k.path); !s.ok()) return s;
    const std::string where = hiveLabel(k.hive) + "\\" + k.path;
    KeyHandle key;
    const LSTATUS rc = RegCreateKeyExW(rootOf(k.hive), u16(k.path), 0, nullptr, 0,
                                       KEY_WRITE | viewOf(k.hive), nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS) return {failure("cannot create", where, rc)};
    // Stops at the first value that fails; values written before it stay.
    for (const DemoValue& v : k.values) {
        if (DemoStatus s = setValue(key.get(), v, where); !s.ok()) return s;
    }
    return {};
}

bool isDirectory(const std::string& path) {
    const DWORD a = GetFileAttributesW(u16(path));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates the folder and every missing folder above it.
DemoStatus makeDirs(const std::string& path) {
    // Skip the drive ("C:\"): each later separator ends one level to create.
    for (std::size_t i = path.find('\\', 3); ; i = path.find('\\', i + 1)) {
        // substr(0, npos) is the whole path, so the final pass creates the full folder. For
        // "C:\\A\\B" the passes create "C:\\A", then "C:\\A\\B".
        const std::string level = path.substr(0, i);
        if (!CreateDirectoryW(u16(level), nullptr)) {
            const DWORD e = GetLastError();
            // A folder that already exists is fine; a file with that name is an error.
            if (e != ERROR_ALREADY_EXISTS || !isDirectory(level)) {
                return {failure("cannot create folder", level, e)};
            }
        }
        // Checked after the create, so the npos pass that makes the full path still runs.
        if (i == std::string::npos) break;
    }
    return {};
}

std::string parentOf(const std::string& path) {
    const std::size_t cut = path.rfind('\\');
    // A path without a backslash has an empty parent.
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

DemoStatus writeFile(const std::string& path, const std::string& content) {
    // CREATE_ALWAYS truncates any earlier file, and share mode 0 keeps others out during the
    // write.
    FileHandle f(CreateFileW(u16(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // A short write counts as a failure too.
    if (!f || !WriteFile(f.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
        written != content.size()) {
        return {failure("cannot write", path, GetLastError())};
    }
    return {};
}

}  // namespace

DemoStatus installDemoProgram(const DemoProgram& p, const std::string& sourceDir) {
    const std::vector<DemoFile> files = demoFiles(p);
    if (!files.empty()) {
        // The program folder is created only when the program has files.
        if (DemoStatus s = makeDirs(demoFolder(p)); !s.ok()) return s;
    }
    for (const DemoFile& f : files) {
        if (DemoStatus s = makeDirs(parentOf(f.target)); !s.ok()) return s;
        // An empty source means inline content; otherwise the file is copied from sourceDir,
        // overwriting any earlier copy.
        if (f.source.empty()) {
            if (DemoStatus s = writeFile(f.target, f.content); !s.ok()) return s;
            continue;
        }
        const std::string source = sourceDir + "\\" + f.source;
        if (!CopyFileW(u16(source), u16(f.target), FALSE)) {
            return {failure("cannot copy", source + " to " + f.target, GetLastError())};
        }
    }
    // Keys are written only after every file is in place, so a file failure leaves the registry as
    // it was.
    if (DemoStatus s = writeKey(demoRegistration(p)); !s.ok()) return s;
    for (const DemoKey& k : demoPublisherKeys(p)) {
        if (DemoStatus s = writeKey(k); !s.ok()) return s;
    }
    return {};
}

DemoStatus removeDemoProgram(const DemoProgram& p) {
    DemoStatus result;
    // Records only the first failure; every later step still runs.
    auto keep = [&result](DemoStatus s) {
        if (result.ok() && !s.ok()) result = std::move(s);
    };
    keep(deleteKeyTree(p.hive, demoRegistration(p).path));
    for (const DemoKey& k : demoPublisherKeys(p)) {
        keep(deleteKeyTree(k.hive, k.path));
        // Once the publisher key is gone, its parent is removed too if nothing else is left in it.
        deleteKeyIfEmpty(k.hive, parentOf(k.path));
    }
    for (const DemoFile& f : demoFiles(p)) {
        // A file that is already missing is not an error.
        if (!DeleteFileW(u16(f.target)) && !gone(GetLastError())) {
            keep({failure("cannot delete", f.target, GetLastError())});
        }
    }
    // Subfolders of the install folder the files were in, then the folders from the
    // install folder up to (not including) the base, each only when it is empty: whatever
    // someone else put there keeps its folder.
    for (const DemoFile& f : demoFiles(p)) {
        // RemoveDirectoryW fails on a folder that still holds anything, so only empty subfolders
        // go, one level per file.
        if (parentOf(f.target) != demoFolder(p)) RemoveDirectoryW(u16(parentOf(f.target)));
    }
    const std::string base = demoBaseFolder(p);
    // Skipped when the program has no folder or carries demoGone.
    if (p.folder && !(p.flags & demoGone)) {
        // Walks upward while dir lies strictly below base: with base "C:\\Demo" and folder
        // "C:\\Demo\\V\\P" it tries P, then V, and stops at the base.
        for (std::string dir = demoFolder(p); dir.size() > base.size() && dir.starts_with(base + "\\");
             dir = parentOf(dir)) {
            RemoveDirectoryW(u16(dir));
        }
    }
    return result;
}

DemoStatus installDemoSet(const std::string& sourceDir) {
    // Stops at the first failing program, so the marker stays unwritten and demoSetInstalled stays
    // false.
    for (const DemoProgram& p : demoSet()) {
        if (DemoStatus s = installDemoProgram(p, sourceDir); !s.ok()) return s;
    }
    return writeKey({DemoHive::User, kDemoMarkerKey, {{kDemoMarkerValue, DemoValue::Dword, {}, 1}}});
}

DemoStatus removeDemoSet() {
    DemoStatus result;
    // Every program is tried even after a failure; the marker goes last and the first error is
    // kept.
    for (const DemoProgram& p : demoSet()) {
        DemoStatus s = removeDemoProgram(p);
        if (result.ok() && !s.ok()) result = std::move(s);
    }
    DemoStatus s = deleteKeyTree(DemoHive::User, kDemoMarkerKey);
    if (result.ok() && !s.ok()) result = std::move(s);
    return result;
}

bool demoSetInstalled() {
    KeyHandle key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u16(kDemoMarkerKey), 0, KEY_READ, key.put()) !=
        ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0, value = 0, size = sizeof value;
    // A missing value, another type, or any value other than 1 counts as not installed.
    return RegQueryValueExW(key.get(), u16(kDemoMarkerValue), nullptr, &type,
                            reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD && value == 1;
}

int demoInstallerMain(const std::vector<std::string>& args, const std::string& sourceDir,
                      std::string& out) {
    bool install = false, remove = false, force = false;
    // An unknown argument clears both flags so the usage check below fails; giving both --install
    // and --remove, or neither, fails it as well.
    for (const std::string& a : args) {
        if (a == "--install") {
            install = true;
        } else if (a == "--remove") {
            remove = true;
        } else if (a == "--force") {
            force = true;
        } else {
            install = remove = false;
            break;
        }
    }
    if (install == remove) {
        out += "usage: demo_install.exe --install [--force] | --remove\n";
        // Exit code 2 for usage, 1 for a failed step, 0 otherwise.
        return 2;
    }
    // A program registered in two views is one program in a list.
    std::set<std::string> listed;
    for (const DemoProgram& p : demoSet()) {
        // Keyed by name and version (a null version as empty), so the same program registered in
        // two views counts once.
        if (demoListed(p)) listed.insert(std::string(p.name) + "|" + (p.version ? p.version : ""));
    }
    const std::string count = std::to_string(demoSet().size()) + " registrations";

    if (remove) {
        const DemoStatus s = removeDemoSet();
        if (!s.ok()) {
            out += "demo_install: " + s.error + "\n";
            return 1;
        }
        out += "demo_install: removed the demo set (" + count + ")\n";
        return 0;
    }
    // Without --force, an existing marker means exit 0 with nothing changed.
    if (demoSetInstalled() && !force) {
        out += "demo_install: the demo set is already installed (--force reinstalls it)\n";
        return 0;
    }
    // --force removes the whole set first so no earlier leftovers survive; a removal failure
    // aborts before installing.
    if (force) {
        if (const DemoStatus s = removeDemoSet(); !s.ok()) {
            out += "demo_install: " + s.error + "\n";
            return 1;
        }
    }
    if (const DemoStatus s = installDemoSet(sourceDir); !s.ok()) {
        out += "demo_install: " + s.error + "\n";
        return 1;
    }
    out += "demo_install: installed the demo set (" + count + ", " + std::to_string(listed.size()) +
           " of them listed as programs)\n";
    return 0;
}
