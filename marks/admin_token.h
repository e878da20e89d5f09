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
