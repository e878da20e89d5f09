/*
 * Holds the administrator token in memory and the one token the service last refused, both read
 * and written only under tokenMu.
 */
#include "marks/admin_token.h"

std::mutex tokenMu;
std::string adminToken;

namespace {
std::string refusedToken;  // guarded by tokenMu
}

std::string adminTokenCopy() {
    std::lock_guard lock(tokenMu);
    return adminToken;
}

void setAdminToken(std::string token) {
    std::lock_guard lock(tokenMu);
    adminToken = std::move(token);
}

void noteTokenRefused(const std::string& token) {
    std::lock_guard lock(tokenMu);
    refusedToken = token;
}

bool tokenWasRefused(const std::string& token) {
    std::lock_guard lock(tokenMu);
    // Only the latest refused token is remembered, and an empty token never counts as refused.
    return !token.empty() && token == refusedToken;
}
