// The scripted marks server (tests/marks/scripted_server.py) that runs natively beside
// Wine as a CTest fixture: its address, a scenario chosen per test, and the requests it saw.
// A test target using it defines QLM_SCRIPTED_SERVER_DIR and requires the
// marks_scripted_server fixture.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/text.h"
#include "marks/http_win.h"
#include "marks/settings.h"

inline std::string readScriptedUrlFile(const char* name) {
    std::ifstream f(std::string("Z:") + QLM_SCRIPTED_SERVER_DIR + "/" + name);
    std::string url;
    std::getline(f, url);
    return trim(url);
}
inline const std::string& scriptedServer() {
    static const std::string url = readScriptedUrlFile("scripted_server.url");
    return url;
}

// A tag no other run has used: the server keeps its request log for its whole life.
inline std::string freshTag(const std::string& scenario) {
    static int n = 0;
    return scenario + "-" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(GetTickCount64()) + "x" +
           std::to_string(++n);
}
// Points the client at the scenario under a fresh tag and returns the tag.
inline std::string useScenario(const std::string& scenario) {
    const std::string tag = freshTag(scenario);
    setServerBaseURLForTest(scriptedServer() + "/" + tag);
    return tag;
}

// The requests the server saw under a tag.
inline nlohmann::json requestsSeen(const std::string& tag) {
    const HttpReply r = httpExchange({"GET", scriptedServer() + "/log/" + tag, {}, {}});
    EXPECT_FALSE(r.transportError) << *r.transportError;
    return nlohmann::json::parse(r.body, nullptr, false);
}
