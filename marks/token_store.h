// The administrator token file: qlmr-token.txt in the roaming application-data folder,
// holding the token protected for the current user (DPAPI) as base64 and a line feed. A
// file holding the plain token (placed by hand) is read too.
#pragma once
#include <optional>
#include <string>
#include <string_view>

// The roaming application-data folder; on failure empty text and
// "SHGetFolderPath failed: <code>".
struct ConfigDir {
    std::string dir;
    std::optional<std::string> error;
};
ConfigDir userConfigDir();
// The folder, a backslash and the name; the folder is "." when it cannot be found.
std::string configPath(std::string_view fileName);
// The token, trimmed; empty when there is none. Never fails.
std::string loadToken();
// Trims, protects and writes the token; the error text when that fails.
std::optional<std::string> saveToken(std::string_view token);
