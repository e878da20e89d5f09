#include "base/path.h"

#include <vector>

#include "base/env.h"
#include "base/text.h"

namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }
bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool hasDrive(std::string_view p) { return p.size() >= 2 && p[1] == ':' && isDriveLetter(p[0]); }
bool isUnc(std::string_view p) { return p.size() >= 3 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2]); }

// A path split into its volume ("C:", "\\server\share", "\\server" or nothing), whether
// the rest hangs from a root, and the rest. The UNC volume is rebuilt with single
// backslashes so that "\\server\\share" and "//server/share" come out alike.
struct Split {
    std::string volume;
    bool unc = false;
    bool rooted = false;
    std::string_view rest;
};

Split splitVolume(std::string_view p) {
    Split s;
    if (hasDrive(p)) {
        s.volume = std::string(p.substr(0, 2));
        s.rest = p.substr(2);
        s.rooted = !s.rest.empty() && isSep(s.rest[0]);
        return s;
    }
    if (isUnc(p)) {
        std::size_t i = 2;
        while (i < p.size() && !isSep(p[i])) ++i;
        s.volume.assign("\\\\").append(p.substr(2, i - 2));
        while (i < p.size() && isSep(p[i])) ++i;
        const std::size_t shareStart = i;
        while (i < p.size() && !isSep(p[i])) ++i;
        if (i > shareStart) s.volume.append("\\").append(p.substr(shareStart, i - shareStart));
        s.unc = true;
        s.rooted = true;
        s.rest = p.substr(i);
        return s;
    }
    s.rest = p;
    s.rooted = !p.empty() && isSep(p[0]);
    return s;
}

}  // namespace

std::string cleanPath(std::string_view path) {
    const Split s = splitVolume(path);
    std::vector<std::string_view> elems;
    std::size_t i = 0;
    while (i < s.rest.size()) {
        while (i < s.rest.size() && isSep(s.rest[i])) ++i;
        const std::size_t start = i;
        while (i < s.rest.size() && !isSep(s.rest[i])) ++i;
        const std::string_view e = s.rest.substr(start, i - start);
        if (e.empty() || e == ".") continue;
        if (e == "..") {
            if (!elems.empty() && elems.back() != "..")
                elems.pop_back();
            else if (!s.rooted)
                elems.push_back(e);  // a relative path may climb above its start
            continue;                // a root has no parent
        }
        elems.push_back(e);
    }
    std::string out = s.volume;
    if (s.rooted && !s.unc) out += '\\';
    // ".\C:x" names "C:x" in the current folder; without its "." it would read as drive C.
    if (s.volume.empty() && !s.rooted && !elems.empty() && hasDrive(elems[0])) out += ".\\";
    for (std::size_t k = 0; k < elems.size(); ++k) {
        if (k > 0 || s.unc) out += '\\';
        out.append(elems[k]);
    }
    return out.empty() ? std::string(".") : out;
}

std::string parentPath(std::string_view path) {
    const std::string c = cleanPath(path);
    const Split s = splitVolume(c);
    const std::size_t vol = c.size() - s.rest.size();
    const std::size_t sep = c.find_last_of('\\');
    if (sep == std::string::npos || sep < vol) return vol > 0 ? c.substr(0, vol) : std::string(".");
    // The separator right after the volume is the root: keep it, except for UNC, whose
    // volume is written without one.
    if (sep == vol) return s.unc ? c.substr(0, vol) : c.substr(0, vol + 1);
    return c.substr(0, sep);
}

std::string lastElement(std::string_view path) {
    if (path.empty()) return ".";
    std::size_t end = path.size();
    while (end > 0 && isSep(path[end - 1])) --end;
    std::string_view p = path.substr(0, end);
    if (hasDrive(p)) p.remove_prefix(2);
    std::size_t start = p.size();
    while (start > 0 && !isSep(p[start - 1])) --start;
    p.remove_prefix(start);
    return p.empty() ? std::string("\\") : std::string(p);
}

std::string joinPath(std::string_view dir, std::string_view name) {
    if (dir.empty()) return cleanPath(name);
    if (name.empty()) return cleanPath(dir);
    std::string out = cleanPath(dir);
    while (!name.empty() && isSep(name.front())) name.remove_prefix(1);
    // "\" and "C:\" already end in a separator; a bare "C:" means that drive's current
    // folder. Adding one more separator to a root would turn "\" into a UNC "\\".
    const bool bareDrive = out.size() == 2 && hasDrive(out);
    if (out.back() != '\\' && !bareDrive) out += '\\';
    out.append(name);
    return cleanPath(out);
}

bool isAbsolutePath(std::string_view path) {
    return (path.size() >= 3 && hasDrive(path) && isSep(path[2])) || isUnc(path);
}

bool hasWindirPrefix(std::string_view path) {
    const std::string windir = toLower(getEnv("windir"));
    if (windir.empty()) return false;
    return toLower(cleanPath(path)).starts_with(windir);
}

bool keepsWin32Name(std::string_view name) {
    if (name == "." || name == "..") return true;
    return name.empty() || (name.back() != '.' && name.back() != ' ');
}

bool keepsWin32Names(std::string_view path) {
    std::string_view rest = splitVolume(path).rest;
    while (!rest.empty()) {
        std::size_t i = 0;
        while (i < rest.size() && !isSep(rest[i])) ++i;
        if (!keepsWin32Name(rest.substr(0, i))) return false;
        rest.remove_prefix(i < rest.size() ? i + 1 : i);
    }
    return true;
}
