#include "marks/settings.h"

#include <mutex>

#include "marks/build_settings.h"

namespace {
// Workers read the address while a test may be changing it.
std::mutex settingsMu;
std::string baseURL = kBuildServerURL;
std::string passwordDigest = kBuildAdminPasswordDigest;
}  // namespace

std::string serverBaseURL() {
    std::lock_guard lock(settingsMu);
    return baseURL;
}

std::string adminPasswordDigest() {
    std::lock_guard lock(settingsMu);
    return passwordDigest;
}

void setServerBaseURLForTest(std::string url) {
    std::lock_guard lock(settingsMu);
    baseURL = std::move(url);
}

void setAdminPasswordDigestForTest(std::string digest) {
    std::lock_guard lock(settingsMu);
    passwordDigest = std::move(digest);
}
