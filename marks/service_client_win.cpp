/*
 * Builds one HttpRequest per operation from the configured base address and passes it to
 * httpExchange. The matching outcome function from the wire format then turns the reply into
 * marks, a token or an error text. Only cloudWrite signs its request: it reads the held token,
 * stamps the current Unix time in seconds and signs "<timestamp>|<suffix>" with that token.
 */
#include "marks/service_client.h"

#include <chrono>

#include "marks/admin_token.h"
#include "marks/http_win.h"
#include "marks/settings.h"

namespace {
constexpr const char* kJson = "application/json";
}

FetchOutcome fetchMarks() {
    HttpRequest req;
    req.method = "GET";
    req.url = serverBaseURL() + "/qlmr/marks";
    return fetchOutcome(httpExchange(req));
}

WireError cloudWrite(std::string_view suffix, std::string_view name, std::string_view publisher) {
    const std::string token = adminTokenCopy();
    if (token.empty()) return std::string(kNoTokenError);

    // The same timestamp text goes into the X-Timestamp header and into the signed string, so both
    // must come from this one reading of the clock.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::string timestamp = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
    const std::string signature = requestSignature(token, timestamp, suffix);
    // Nothing goes out unsigned: the server would only refuse it, after seeing the token.
    if (signature.empty()) return std::string("cannot compute the request signature (HMAC-SHA256 failed)");

    HttpRequest req;
    req.method = "POST";
    req.url = serverBaseURL() + "/qlmr" + std::string(suffix);
    req.headers = {{"Content-Type", kJson},
                   {"X-Admin-Token", token},
                   {"X-Timestamp", timestamp},
                   {"X-Signature", signature}};
    req.body = markBody(name, publisher);
    return writeOutcome(httpExchange(req));
}

TokenOutcome exchangeToken(std::string_view password) {
    HttpRequest req;
    req.method = "POST";
    req.url = serverBaseURL() + "/qlmr/auth";
    req.headers = {{"Content-Type", kJson}};
    req.body = authBody(password);
    return authOutcome(httpExchange(req));
}
