// The program list's decisions as plain functions over Entry records: sort order, filter,
// size and status texts. The Win32 side (program_list_win.cpp) applies them to the list view.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "inventory/entry.h"

// "1.50 MB" style size text for a size in KiB; empty for 0.
std::string formatSize64(std::uint64_t kb);

// The counting status line, with the one-shot note appended when there is one.
std::string statusText(std::size_t shown, std::size_t total, std::uint64_t shownKB, std::string_view note);

// The filter query: empty while the placeholder shows, else the box text trimmed and
// lower-cased.
std::string filterQuery(std::string_view boxText, bool placeholderShown);
// Entries whose lower-cased name or publisher contains the query, in list order.
EntryList filterEntries(const EntryList& all, std::string_view query);

// Whether an entry is marked as junk; asked once per entry and sort.
using MarkedFn = std::function<bool(const Entry&)>;

// Stable sort: marked entries first in both directions, then by the column's key
// (0 name, 1 publisher, 2 version: lower-cased text in code-point order; 3 size as a
// number; 4 the raw install date). Any other column leaves the order as it is (apart from
// marked entries moving to the top).
void sortEntryList(EntryList& list, int column, bool ascending, const MarkedFn& marked);

// Column 0's text: the name, with "◆ " in front of a marked one.
std::string rowName(const Entry& e, bool marked);
