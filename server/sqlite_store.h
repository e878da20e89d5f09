// The marks server's store in one SQLite file (WAL mode). The server creates the schema and
// records its version; a file written by a newer schema is refused rather than misread.
#pragma once
#include <memory>
#include <string>

#include "server/store.h"

inline constexpr int kSqliteSchemaVersion = 2;

// Opens (creating when missing) the database at path; empty with why in error when the file
// cannot be opened, is not a database, or holds a newer schema.
std::unique_ptr<MarkStore> openSqliteStore(const std::string& path, std::string& error);
