// Placeholders for the marks service client and the token file until they land: no token
// is stored or read, and no server is asked, so administrator mode cannot be entered.
// Delete this file when service_client_win.cpp and token_store_win.cpp arrive.
#include "marks/service_client.h"
#include "marks/token_store.h"

std::string loadToken() { return {}; }

std::optional<std::string> saveToken(std::string_view) { return std::string("token store not built"); }

TokenOutcome exchangeToken(std::string_view) { return {{}, std::string("service client not built")}; }
