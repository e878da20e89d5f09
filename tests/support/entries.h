// Entry records made up for tests, as a scan would deliver them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "inventory/entry.h"

inline EntryPtr makeEntry(std::string name, std::string publisher = "", std::string version = "",
                          std::uint32_t kb = 0, std::string rawDate = "", std::string date = "") {
    auto e = std::make_shared<Entry>();
    e->Name = std::move(name);
    e->Publisher = std::move(publisher);
    e->Version = std::move(version);
    e->SizeKB = kb;
    e->InstallDateRaw = std::move(rawDate);
    e->InstallDate = std::move(date);
    return e;
}
