// The administrator token held in memory: written by the window thread when administrator
// mode is entered or left, read by the mark workers. tokenMu guards nothing else and is
// held only for a copy.
#pragma once
#include <mutex>
#include <string>

extern std::mutex tokenMu;
extern std::string adminToken;

std::string adminTokenCopy();
void setAdminToken(std::string token);

// A token the service turned away (a write answered 401: unknown, expired or revoked on the
// service). The token file still holds it, so without this every later entry into
// administrator mode would take it from the file again and every write would fail the same
// way; the next entry asks the service for a new token instead, which replaces the file.
void noteTokenRefused(const std::string& token);
bool tokenWasRefused(const std::string& token);
