#include "marks/admin_token.h"

std::mutex tokenMu;
std::string adminToken;

std::string adminTokenCopy() {
    std::lock_guard lock(tokenMu);
    return adminToken;
}

void setAdminToken(std::string token) {
    std::lock_guard lock(tokenMu);
    adminToken = std::move(token);
}
