// The marks server's store in PostgreSQL, shared by every instance of the server. The server
// creates the schema and records its version; a database written by a newer schema is
// refused rather than misread. Everything that must hold across instances is decided by the
// database: a replay key is taken by one unique insert, failed logins are counted in rows,
// and a trigger moves the marks' version and sends a notice on channel kMarksChannel in the
// transaction that changes the marks.
//
// A lost connection makes the calls fail (as values) until a new one is made; new
// connections are tried on the way of later calls, at most every 0.1 s at first and then
// backing off to every 2 s while they keep failing.
#pragma once
#include <memory>
#include <string>

#include "server/store.h"

inline constexpr int kPostgresSchemaVersion = 1;
inline constexpr const char* kMarksChannel = "qlmr_marks";

// url: a libpq connection URI (postgresql://user:password@host:port/db?...) or key=value
// string. Connects, creates or migrates the schema, and starts listening; empty with why in
// error when the database cannot be reached or holds a newer schema.
std::unique_ptr<MarkStore> openPostgresStore(const std::string& url, std::string& error);
