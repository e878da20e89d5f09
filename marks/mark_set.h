// The process-wide set of marked identities. Every read and write holds markMu; the lock
// is never held while another lock is taken or a window is called.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// One mark as the marks service reports it.
struct cloudMark {
    std::string Ident;      // "ident": may be empty
    std::string Name;       // "name"
    std::string Publisher;  // "publisher"
    std::int64_t At = 0;    // "at": read, not used
};

extern std::mutex markMu;
extern std::unordered_set<std::string> markSet;

bool isMarked(const std::string& ident);
// Marked by its identity, or else by its name identity. The lock is taken per look-up, not
// across both, so a concurrent replacement may fall between them.
bool isMarkedEntry(std::string_view name, std::string_view publisher);
// The same answer from identities computed beforehand (identOf, nameIdent).
bool isMarkedIdents(const std::string& ident, const std::string& nameId);
// A local mark adds identOf(name, publisher), identOf(name, "") and nameIdent(name); an
// unmark removes the same three keys.
void setMarkedEntry(std::string_view name, std::string_view publisher, bool marked);
// Number of keys in the set (not of marks).
std::size_t markCount();
// Replaces the whole set from the service's list; nothing is merged. applyMarks is this
// plus a repaint of the program list.
void replaceMarkSet(const std::vector<cloudMark>& marks);
void applyMarks(const std::vector<cloudMark>& marks);
