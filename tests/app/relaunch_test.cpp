// The elevated relaunch, for real: this test program starts itself again with the "runas"
// verb. The second copy finds the marker variable it inherited, writes what it was started
// with into the named file and exits before any test runs. Each test runs in a process of
// its own, so the one that destroys the main window takes nothing from the others.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/context_menu.h"
#include "app/shell_commands.h"
#include "base/text.h"
#include "support/entries.h"
#include "support/gui.h"
#include "support/scoped_env.h"

namespace {

constexpr const char* kMarkerVariable = "QLM_RELAUNCH_MARKER";

// The second copy: records its own path and command line, one per line.
// Written aside and renamed, so the first copy never reads half a record.
int recordStart(const std::string& file) {
    const std::string partial = file + ".part";
    {
        std::ofstream out(partial, std::ios::binary);
        out << fromWide(GetCommandLineW()) << "\n";
        wchar_t path[MAX_PATH] = {};
        const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        out << fromWide(path, n) << "\n";
    }
    return MoveFileW(u16(partial), u16(file)) ? 0 : 1;
}

std::string markerFile() {
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    return fromWide(dir) + "qlm-relaunch-" + std::to_string(GetCurrentProcessId()) + ".txt";
}

struct Started {
    std::string commandLine;
    std::string path;
};

// Waits for the second copy's record.
std::optional<Started> waitForStart(const std::string& file) {
    for (int waited = 0; waited < 20000; waited += 20) {
        std::ifstream in(file, std::ios::binary);
        std::string line1, line2;
        if (in && std::getline(in, line1) && std::getline(in, line2)) return Started{line1, line2};
        Sleep(20);
    }
    return std::nullopt;
}

// The command line less the program's own (possibly quoted) path.
std::string argumentsOf(const std::string& commandLine) {
    std::size_t i = 0;
    if (!commandLine.empty() && commandLine[0] == '"') {
        i = commandLine.find('"', 1);
        i = i == std::string::npos ? commandLine.size() : i + 1;
    } else {
        i = commandLine.find(' ');
        if (i == std::string::npos) i = commandLine.size();
    }
    return trim(commandLine.substr(i));
}

class Relaunch : public testing::Test {
protected:
    void SetUp() override {
        file_ = markerFile();
        DeleteFileW(u16(file_));
        marker_.emplace(kMarkerVariable, file_);
    }
    void TearDown() override {
        marker_.reset();
        DeleteFileW(u16(file_));
    }
    std::string file_;
    std::optional<ScopedEnv> marker_;
};

}  // namespace

TEST_F(Relaunch, StartsThisProgramAgainWithoutArguments) {
    ASSERT_TRUE(relaunchAsAdmin());
    const auto started = waitForStart(file_);
    ASSERT_TRUE(started.has_value()) << "the second copy never started";
    EXPECT_EQ(toLower(started->path), toLower(currentExePath()));
    EXPECT_EQ(argumentsOf(started->commandLine), "") << started->commandLine;
}

TEST_F(Relaunch, TheMenuCommandEndsThisInstanceOnceTheOtherStarted) {
    const HWND main = testMainWindow();
    ASSERT_NE(main, nullptr);
    handleMenuCommand(cmdRelaunchAsAdmin, makeEntry("Tool"));
    EXPECT_TRUE(waitForStart(file_).has_value());
    EXPECT_FALSE(IsWindow(main)) << "the main window stayed after the relaunch";
    // Its WM_DESTROY asked the message loop to end.
    MSG m{};
    EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(Relaunch, WithoutAProgramTheCommandDoesNothing) {
    const HWND main = testMainWindow();
    ASSERT_NE(main, nullptr);
    handleMenuCommand(cmdRelaunchAsAdmin, nullptr);
    Sleep(1500);
    pump();
    EXPECT_TRUE(IsWindow(main));
    EXPECT_EQ(GetFileAttributesW(u16(file_)), INVALID_FILE_ATTRIBUTES) << "a second copy was started";
}

int main(int argc, char** argv) {
    wchar_t file[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"QLM_RELAUNCH_MARKER", file, MAX_PATH) > 0) return recordStart(fromWide(file));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
