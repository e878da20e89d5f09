// Administrator mode end to end, in-process over the real main window: the password typed
// into the real dialog, the real token file (in a scratch roaming folder), the real client
// talking to the scripted server beside Wine, whose request log shows every contact.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/handles.h"
#include "base/text.h"
#include "marks/admin_mode.h"
#include "marks/admin_token.h"
#include "marks/http_win.h"
#include "marks/password_dialog.h"
#include "marks/settings.h"
#include "marks/token_store.h"
#include "support/boxes.h"
#include "support/gui.h"
#include "support/files.h"
#include "support/roaming_folder.h"
#include "support/scripted_server.h"

using nlohmann::json;

namespace {

constexpr const char* kPassword = "hunter2";
constexpr const char* kPasswordDigest = "f52fbd32b2b3b86ff88ef6c490628285f482af15ddcb29541f94bcf526a3f6c7";
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kServerToken = "tok-ok";  // what the "okmarks" scenario hands out

// ---- the scripted server ------------------------------------------------------------------

// The server logs each body in hexadecimal; this is the JSON it carried.
json bodyOf(const json& request) {
    const std::string hex = request.at("body").get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return json::parse(bytes, nullptr, false);
}

// The token exchanges among them (the marks refresh that follows an entry may fetch too).
std::vector<json> authRequests(const std::string& tag) {
    std::vector<json> out;
    for (const json& r : requestsSeen(tag))
        if (r.at("target").get<std::string>() == "/" + tag + "/qlmr/auth") out.push_back(r);
    return out;
}

// ---- the token file in a roaming folder of the test's own ---------------------------------


bool fileThere(const std::string& path) { return GetFileAttributesW(u16(path)) != INVALID_FILE_ATTRIBUTES; }

// ---- the user: types into the dialog, answers every message box --------------------------

struct Typist {
    std::function<void(HWND)> act;
    bool acted = false;
};
Typist* typist = nullptr;

void CALLBACK typeTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (typist && !typist->acted && pwdDlg.hwnd && IsWindowVisible(pwdDlg.hwnd)) {
        typist->acted = true;
        typist->act(pwdDlg.hwnd);
    }
}

void typeAndOk(HWND dlg, const std::string& password) {
    const HWND edit = GetDlgItem(dlg, idPwdEdit);
    const WideText w = u16(password);
    for (wchar_t ch : w.buf)
        if (ch) PostMessageW(edit, WM_CHAR, ch, 1);
    PostMessageW(GetDlgItem(dlg, idPwdOK), BM_CLICK, 0, 0);
}

struct Outcome {
    bool typed = false;
    std::vector<Box> boxes;
};

// Runs `op` (which opens the password dialog) while a user types `password` and clicks OK,
// or does `act` instead, and answers whatever box follows.
Outcome asUser(const std::function<void()>& op, const std::function<void(HWND)>& act) {
    Typist t{act};
    typist = &t;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, typeTimer);
    Outcome out;
    {
        BoxAnswerer boxes;
        op();
        pump();
        Sleep(50);  // a box shown last is answered before the answerer stops
        out.boxes = boxes.seen();
    }
    KillTimer(nullptr, timer);
    typist = nullptr;
    out.typed = t.acted;
    return out;
}
Outcome enterTyping(const std::string& password) {
    return asUser(enterAdminMode, [password](HWND dlg) { typeAndOk(dlg, password); });
}

struct Geometry {
    RECT filter{}, sweep{}, list{};
};
RECT childRect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, hwndMain, reinterpret_cast<POINT*>(&r), 2);
    return r;
}
bool topmost() { return (GetWindowLongW(hwndMain, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

class AdminMode : public testing::Test {
protected:
    ScratchRoamingFolder roaming;
    std::string tokenFile;

    void SetUp() override {
        ASSERT_FALSE(scriptedServer().empty()) << "scripted server address not found";
        ASSERT_NE(testMainWindow(), nullptr);
        ASSERT_FALSE(adminMode);
        setAdminToken({});
        setAdminPasswordDigestForTest(kPasswordDigest);
        ASSERT_TRUE(roaming.open("qlm-admin"));
        tokenFile = roaming.file("qlmr-token.txt");
        ASSERT_EQ(configPath("qlmr-token.txt"), tokenFile) << "the roaming folder could not be redirected";
    }
    void TearDown() override {
        if (adminMode) exitAdminMode();
        setAdminToken({});
        setAdminPasswordDigestForTest({});
        setServerBaseURLForTest({});
        roaming.close();
        pump();
        EXPECT_TRUE(IsWindowEnabled(hwndMain));
    }

    // Administrator mode is off in every way a user could see.
    void expectModeOff() {
        EXPECT_FALSE(adminMode);
        EXPECT_FALSE(IsWindowVisible(hwndSweep));
        EXPECT_FALSE(topmost());
    }
};

const Box kWrongPassword{"验证失败", "密码错误。"};

}  // namespace

// A wrong password is told in a box, and the server hears nothing of it; the text counts
// exactly as typed, so a stray space makes it wrong.
TEST_F(AdminMode, WrongPasswordShowsTheBoxAndAsksNoServer) {
    for (const char* typed : {"hunter3", " hunter2", "hunter2 ", "HUNTER2", ""}) {
        SCOPED_TRACE(std::string("[") + typed + "]");
        const std::string tag = useScenario("okmarks");
        const Outcome o = enterTyping(typed);
        EXPECT_TRUE(o.typed);
        EXPECT_EQ(o.boxes, std::vector<Box>{kWrongPassword});
        EXPECT_EQ(requestsSeen(tag).size(), 0u) << "the server was contacted";
        EXPECT_EQ(adminTokenCopy(), "");
        EXPECT_FALSE(fileThere(tokenFile));
        expectModeOff();
    }
}

// A build without a digest (or with a broken one) has no administrator password: nothing
// typed, the empty password included, gets in, and the server is never asked.
TEST_F(AdminMode, WithoutAValidDigestNothingGetsIn) {
    for (const char* digest : {"", "F52FBD32B2B3B86FF88EF6C490628285F482AF15DDCB29541F94BCF526A3F6C7", "f52fbd32"}) {
        for (const char* typed : {"", kPassword}) {
            SCOPED_TRACE(std::string(digest) + " / [" + typed + "]");
            setAdminPasswordDigestForTest(digest);
            const std::string tag = useScenario("okmarks");
            const Outcome o = enterTyping(typed);
            EXPECT_EQ(o.boxes, std::vector<Box>{kWrongPassword});
            EXPECT_EQ(requestsSeen(tag).size(), 0u);
            expectModeOff();
        }
    }
}

TEST_F(AdminMode, CancelChangesNothingAndSaysNothing) {
    const std::string tag = useScenario("okmarks");
    const Outcome o = asUser(enterAdminMode, [](HWND dlg) {
        PostMessageW(GetDlgItem(dlg, idPwdEdit), WM_CHAR, L'h', 1);
        PostMessageW(GetDlgItem(dlg, idPwdCancel), BM_CLICK, 0, 0);
    });
    EXPECT_TRUE(o.typed);
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_EQ(requestsSeen(tag).size(), 0u);
    expectModeOff();
}

// A token already held spares the exchange, never the prompt.
TEST_F(AdminMode, RightPasswordWithATokenInMemoryAsksNoServer) {
    const std::string tag = useScenario("okmarks");
    setAdminToken("tok-memory");
    const Outcome o = enterTyping(kPassword);
    EXPECT_TRUE(o.typed) << "the password must be asked even with a token held";
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_TRUE(adminMode);
    EXPECT_EQ(adminTokenCopy(), "tok-memory");
    EXPECT_TRUE(authRequests(tag).empty()) << "the token was exchanged again";
    EXPECT_FALSE(fileThere(tokenFile));
}

TEST_F(AdminMode, RightPasswordWithATokenFileAsksNoServer) {
    const std::string tag = useScenario("okmarks");
    writeWholeFile(tokenFile, "tok-file\r\n");  // a plain token, as placed by hand
    const Outcome o = enterTyping(kPassword);
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_TRUE(adminMode);
    EXPECT_EQ(adminTokenCopy(), "tok-file");
    EXPECT_TRUE(authRequests(tag).empty());
}

// A token the service has turned away (it expired, or the service lost it) is not taken
// from the file again: the server is asked for a new one, which replaces the file. Any other
// token in the file is still used without asking.
TEST_F(AdminMode, ATokenTheServiceRefusedIsExchangedAgain) {
    const std::string tag = useScenario("okmarks");
    writeWholeFile(tokenFile, "tok-stale\n");
    noteTokenRefused("tok-stale");
    const Outcome o = enterTyping(kPassword);
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_TRUE(adminMode);
    EXPECT_EQ(adminTokenCopy(), kServerToken);
    EXPECT_EQ(authRequests(tag).size(), 1u);
    EXPECT_EQ(loadToken(), kServerToken) << "the new token did not replace the refused one";
    exitAdminMode();

    writeWholeFile(tokenFile, "tok-other\n");
    const Outcome again = enterTyping(kPassword);
    EXPECT_EQ(adminTokenCopy(), "tok-other");
    EXPECT_EQ(authRequests(tag).size(), 1u);
    noteTokenRefused("");
}

// No token anywhere -- no file, or a file holding only white space -- means the server
// is asked, with the password as typed, and its token is kept and saved. Entering again
// after leaving asks for the password again but takes the token from the file.
TEST_F(AdminMode, WithoutATokenTheServerIsAskedAndItsTokenSaved) {
    for (const bool blankFile : {false, true}) {
        SCOPED_TRACE(blankFile ? "white-space file" : "no file");
        DeleteFileW(u16(tokenFile));
        if (blankFile) writeWholeFile(tokenFile, " \t\r\n  \n");
        const std::string tag = useScenario("okmarks");
        const Outcome o = enterTyping(kPassword);
        EXPECT_TRUE(o.boxes.empty());
        EXPECT_TRUE(adminMode);
        EXPECT_EQ(adminTokenCopy(), kServerToken);
        const std::vector<json> auth = authRequests(tag);
        ASSERT_EQ(auth.size(), 1u);
        EXPECT_EQ(auth[0].at("method"), "POST");
        EXPECT_EQ(bodyOf(auth[0]), json({{"password", kPassword}}));
        EXPECT_EQ(loadToken(), kServerToken) << "the token was not saved";

        exitAdminMode();
        EXPECT_EQ(adminTokenCopy(), "");
        const Outcome again = enterTyping(kPassword);
        EXPECT_TRUE(again.typed) << "entering again must ask for the password again";
        EXPECT_TRUE(adminMode);
        EXPECT_EQ(adminTokenCopy(), kServerToken);
        EXPECT_EQ(authRequests(tag).size(), 1u) << "the second entry went to the server";
        exitAdminMode();
    }
}

// The empty password is a password like any other when the digest is its digest.
TEST_F(AdminMode, AnEmptyPasswordIsHashedAsTyped) {
    setAdminPasswordDigestForTest(kEmptyDigest);
    const std::string tag = useScenario("okmarks");
    const Outcome o = enterTyping("");
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_TRUE(adminMode);
    const std::vector<json> auth = authRequests(tag);
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(bodyOf(auth[0]), json({{"password", ""}}));
}

// A right password the server will not trade for a token: the box names the server's
// reason, the mode stays off and nothing is saved.
TEST_F(AdminMode, AFailedExchangeIsToldAndSavesNothing) {
    struct Case {
        const char* scenario;
        std::string reason;
    };
    const Case cases[] = {
        {"okfalseerr", "签名无效"},
        {"emptytoken", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const std::string tag = useScenario(c.scenario);
        const Outcome o = enterTyping(kPassword);
        ASSERT_EQ(o.boxes.size(), 1u);
        EXPECT_EQ(o.boxes[0].title, "联网验证失败");
        const std::string head = "密码正确，但无法从服务器获取授权：\n";
        const std::string tail = "\n\n请检查网络后重试。";
        EXPECT_TRUE(o.boxes[0].text.starts_with(head) && o.boxes[0].text.ends_with(tail)) << o.boxes[0].text;
        if (!c.reason.empty()) {
            EXPECT_EQ(o.boxes[0].text, head + c.reason + tail);
        }
        EXPECT_EQ(authRequests(tag).size(), 1u);
        EXPECT_EQ(adminTokenCopy(), "");
        EXPECT_FALSE(fileThere(tokenFile));
        expectModeOff();
    }
    // No server at all: the same box, with the network error.
    setServerBaseURLForTest("http://127.0.0.1:1");
    const Outcome o = enterTyping(kPassword);
    ASSERT_EQ(o.boxes.size(), 1u);
    EXPECT_EQ(o.boxes[0].title, "联网验证失败");
    expectModeOff();
}

// What entering shows: the sweep button between Refresh and Uninstall, the filter box
// narrower by the button and its gap, the window above all others; leaving undoes all
// three and forgets the token in memory, but the token file stays as it was.
TEST_F(AdminMode, EnterShowsTheSweepButtonAndKeepsTheWindowOnTopExitUndoesIt) {
    writeWholeFile(tokenFile, "tok-file\n");
    const std::string fileBefore = readWholeFile(tokenFile);
    useScenario("okmarks");
    const RECT filterBefore = childRect(hwndFilter);
    const RECT listBefore = childRect(hwndList);
    expectModeOff();

    const Outcome o = enterTyping(kPassword);
    ASSERT_TRUE(adminMode);
    EXPECT_TRUE(IsWindowVisible(hwndSweep));
    EXPECT_TRUE(topmost());
    const RECT filterIn = childRect(hwndFilter);
    const RECT sweep = childRect(hwndSweep);
    const RECT refresh = childRect(hwndRefresh);
    const RECT uninstall = childRect(hwndUninstall);
    EXPECT_EQ(filterIn.right - filterIn.left, (filterBefore.right - filterBefore.left) - scale(90) - scale(8));
    EXPECT_EQ(sweep.right - sweep.left, scale(90));
    EXPECT_LT(refresh.right, sweep.left);
    EXPECT_LT(sweep.right, uninstall.left);
    EXPECT_EQ(childRect(hwndList).right, listBefore.right);

    exitAdminMode();
    expectModeOff();
    EXPECT_EQ(childRect(hwndFilter).right, filterBefore.right);
    EXPECT_EQ(adminTokenCopy(), "");
    EXPECT_EQ(readWholeFile(tokenFile), fileBefore) << "leaving must keep the token file";
}
