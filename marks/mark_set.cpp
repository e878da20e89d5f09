/*
 * Keeps the process-wide set of marked identity keys under markMu: a local command adds or removes
 * three keys per program, the service's list replaces the whole set, and look-ups try the
 * name-and-publisher key before the name-only key.
 */
#include "marks/mark_set.h"

#include "marks/identity.h"

std::mutex markMu;
std::unordered_set<std::string> markSet;

bool isMarked(const std::string& ident) {
    if (ident.empty()) return false;  // no identity (its hash failed) is never marked
    std::lock_guard lock(markMu);
    return markSet.count(ident) != 0;
}

namespace {
bool setIsEmpty() {
    std::lock_guard lock(markMu);
    return markSet.empty();
}
}  // namespace

bool isMarkedEntry(std::string_view name, std::string_view publisher) {
    // With nothing marked the answer is known without hashing; this keeps sorting and
    // drawing as cheap as before the first marks arrive.
    if (setIsEmpty()) return false;
    if (isMarked(identOf(name, publisher))) return true;
    return isMarked(nameIdent(name));
}

bool isMarkedIdents(const std::string& ident, const std::string& nameId) {
    if (setIsEmpty()) return false;
    return isMarked(ident) || isMarked(nameId);
}

void setMarkedEntry(std::string_view name, std::string_view publisher, bool marked) {
    std::lock_guard lock(markMu);
    // identOf(name, "") is the key an entry with the same name but no publisher looks up first.
    const std::string keys[] = {identOf(name, publisher), identOf(name, ""), nameIdent(name)};
    for (const auto& k : keys) {
        if (k.empty()) continue;
        if (marked)
            markSet.insert(k);
        else
            markSet.erase(k);
    }
}

std::size_t markCount() {
    std::lock_guard lock(markMu);
    return markSet.size();
}

void replaceMarkSet(const std::vector<cloudMark>& marks) {
    std::lock_guard lock(markMu);
    // Cleared first, so any key the new list lacks disappears, local marks included.
    markSet = {};
    auto put = [](std::string key) {
        if (!key.empty()) markSet.insert(std::move(key));
    };
    for (const auto& m : marks) {
        // A service mark without an ident gets one computed from its name and publisher; a key
        // left empty by a failed hash is skipped.
        put(!m.Ident.empty() ? m.Ident : identOf(m.Name, m.Publisher));
        put(nameIdent(m.Name));
    }
}
