// The two settings of the marks service: the server's address and the administrator
// password's digest. Both are build settings (CMake cache variables QUILLMORE_SERVER_URL and
// QUILLMORE_ADMIN_PASSWORD_DIGEST), so no secret lives in the source; a build without a
// digest cannot enter administrator mode, one without an address fetches no marks.
#pragma once
#include <string>

// Scheme and authority, without a trailing slash, e.g. "http://127.0.0.1:8787".
std::string serverBaseURL();
// 64 lowercase hex characters: SHA-256 of the password; empty when the build has none.
std::string adminPasswordDigest();

// Quillmore.exe's start: the values this build was made with (marks/build_settings.h).
// Until then both are empty, so test programs start with no service and no digest.
void useBuildSettings(const char* url, const char* digest);

// Tests only: point the client at a test server / use a test digest.
void setServerBaseURLForTest(std::string url);
void setAdminPasswordDigestForTest(std::string digest);
