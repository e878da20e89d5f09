// The marks service client: fetch the shared marks, write a mark or an unmark, exchange the
// administrator password for a token. Each call is one HTTP exchange of its own, bounded
// by 4 seconds; errors are texts the callers show.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "marks/wire.h"

// GET <serverBaseURL>/qlmr/marks.
FetchOutcome fetchMarks();
// POST <serverBaseURL>/qlmr<suffix> ("/mark" or "/unmark"), signed with adminToken; sends
// nothing and fails with "未设置管理员 token" when no token is held.
WireError cloudWrite(std::string_view suffix, std::string_view name, std::string_view publisher);
// POST <serverBaseURL>/qlmr/auth with the password as typed.
TokenOutcome exchangeToken(std::string_view password);
