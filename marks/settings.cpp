/*
 * Keeps the two marks-service settings in file-level strings behind one mutex. Every getter
 * returns a copy taken under the lock, so a reader on another thread never sees a string half
 * replaced by a setter.
 */
#include "marks/settings.h"

#include <mutex>

namespace {
// Workers read the address while a test may be changing it.
std::mutex settingsMu;
std::string baseURL;
std::string passwordDigest;
}  // namespace

std::string serverBaseURL() {
    std::lock_guard lock(settingsMu);
    return baseURL;
}

std::string adminPasswordDigest() {
    std::lock_guard lock(settingsMu);
    return passwordDigest;
}

void useBuildSettings(const char* url, const char* digest) {
    std::lock_guard lock(settingsMu);
    baseURL = url;
    passwordDigest = digest;
}

void setServerBaseURLForTest(std::string url) {
    std::lock_guard lock(settingsMu);
    baseURL = std::move(url);
}

void setAdminPasswordDigestForTest(std::string digest) {
    std::lock_guard lock(settingsMu);
    passwordDigest = std::move(digest);
}
