// The marks service's wire format: request bodies, the signature, reply records, and what
// each client operation makes of an HTTP exchange. No network here: the Windows client
// (service_client_win.cpp) sends and receives, these functions decide.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marks/mark_set.h"

// An error text; no value means success. An error's text may be empty (the service can
// refuse with an empty "error").
using WireError = std::optional<std::string>;

struct marksReply {
    bool OK = false;
    std::vector<cloudMark> Marks;
};
struct writeReply {
    bool OK = false;
    std::string Error;
};
struct authReply {
    bool OK = false;
    std::string Token;
    std::string Error;
};

// Each reply body is one JSON object. Keys match exactly or else without regard to letter
// case; other keys are ignored; a missing key or null leaves the empty value. A body that
// is not one JSON value, a top level that is not an object, or a value of the wrong type
// (an "at" with a fraction or in quotes included) is a decoding error, which leaves the
// record empty.
WireError decodeMarksReply(std::string_view body, marksReply& out);
WireError decodeWriteReply(std::string_view body, writeReply& out);
WireError decodeAuthReply(std::string_view body, authReply& out);

// {"name":...,"publisher":...} and {"password":...}, with no white space.
std::string markBody(std::string_view name, std::string_view publisher);
std::string authBody(std::string_view password);
// X-Signature: HMAC-SHA256 keyed with the token over "<timestamp>|<suffix>", 64 lowercase
// hex characters; empty when the hash cannot be computed.
std::string requestSignature(std::string_view token, std::string_view timestamp, std::string_view suffix);

// What one HTTP exchange gave: a transport error (nothing usable came back), or a status
// and the body read so far, with readError set when reading stopped early.
struct HttpReply {
    std::optional<std::string> transportError;
    int status = 0;
    std::string body;
    std::optional<std::string> readError;
};

struct FetchOutcome {
    std::vector<cloudMark> marks;
    WireError error;
};
struct TokenOutcome {
    std::string token;
    WireError error;
};
// fetchMarks: the status is not looked at; a read failure is an error.
FetchOutcome fetchOutcome(const HttpReply& reply);
// cloudWrite and exchangeToken: a read failure is ignored (what was read is decoded);
// any status but 200 is "服务器返回 <code>: <body>".
WireError writeOutcome(const HttpReply& reply);
TokenOutcome authOutcome(const HttpReply& reply);

// A write error that says the service did not accept the token (status 401).
bool refusesToken(const WireError& error);

inline constexpr const char* kNoTokenError = "未设置管理员 token";
inline constexpr const char* kFetchNotOk = "server returned ok=false";
