/*
 * Name rules of the residue scan. normName reduces a name to lower-case words made of kept code
 * points. namesMatch compares two such forms by containment or by a shared long word. The
 * remaining checks flag publishers and folders too broad to search, and uninstallers that belong
 * to Windows.
 */
#include "residue/names.h"

#include <vector>

#include "base/env.h"
#include "base/path.h"
#include "base/text.h"

namespace {

bool keptInName(char32_t cp) {
    // Everything from U+4E00 upward is kept, not only CJK ideographs.
    return (cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9') || cp >= 0x4E00;
}

std::vector<std::string_view> words(std::string_view normed) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The test uses <= so that the last word is taken too; "" yields one empty word, which the
    // length test in namesMatch skips.
    while (start <= normed.size()) {
        std::size_t end = normed.find(' ', start);
        if (end == std::string_view::npos) end = normed.size();
        out.push_back(normed.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string normName(std::string_view name) {
    const std::string lower = toLower(name);
    std::string out;
    bool pendingSpace = false;
    for (std::size_t i = 0; i < lower.size();) {
        const char32_t cp = nextCodePoint(lower, i);
        if (!keptInName(cp)) {
            // A run of separators leaves one pending space, set only after something has been
            // kept; a trailing run is never written. For example, "--a--b--" gives "a b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        appendUtf8(out, cp);
    }
    return out;
}

bool namesMatch(std::string_view candidate, std::string_view name) {
    const std::string a = normName(candidate);
    const std::string b = normName(name);
    if (a.empty() || b.empty()) return false;
    // Containment runs both ways but needs a candidate of at least 4 bytes, so "ac" against "acme
    // viewer" fails here even though it is contained.
    if (a.size() >= 4 && (b.find(a) != std::string::npos || a.find(b) != std::string::npos))
        return true;
    // A shared long word catches reordered names ("Acme Viewer" under "Viewer Pro") while
    // short words such as "pro" or "app" do not tie unrelated programs together.
    const std::vector<std::string_view> wb = words(b);
    for (std::string_view x : words(a)) {
        // Only words of at least 5 bytes on both sides count; "acme viewer" and "viewer pro" match
        // through "viewer".
        if (x.size() < 5) continue;
        for (std::string_view y : wb)
            if (y.size() >= 5 && x == y) return true;
    }
    return false;
}

bool isGenericPublisher(std::string_view publisher) {
    const std::string p = toLower(trim(publisher));
    return p == "system" || p == "windows" || p == "microsoft" || p == "microsoft corporation";
}

bool isGenericDir(std::string_view path) {
    std::string p = cleanPath(path);
    while (!p.empty() && p.back() == '\\') p.pop_back();
    p = toLower(p);
    const std::string windir = toLower(getEnv("windir"));
    // The windir folder matches itself and anything below it, but not a sibling whose name merely
    // begins the same way.
    if (!windir.empty() &&
        (p == windir || (p.size() > windir.size() && p.starts_with(windir) && p[windir.size()] == '\\')))
        return true;
    // These fixed spellings are compared after cleaning and lower-casing, so "C:\Program Files\"
    // matches while its subfolders do not.
    return p == "c:\\users" || p == "c:\\windows" || p == "c:\\program files" ||
           p == "c:\\program files (x86)";
}

bool isSystemUninstaller(std::string_view path) {
    if (hasWindirPrefix(path)) return true;
    // The name test uses only the last element, so "D:\tools\cmd.exe" counts as well.
    const std::string name = toLower(lastElement(path));
    return name == "cmd.exe" || name == "mshta.exe" || name == "msiexec.exe" ||
           name == "regsvr32.exe" || name == "rundll32.exe" || name == "powershell.exe";
}
