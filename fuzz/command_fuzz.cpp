// splitCommand and extractGUID. After expansion and trimming (cmd), the parts must be what
// one of the five rules gives:
//  - Windows Installer: "msiexec.exe" and "/X" + extractGUID(cmd), only when cmd holds
//    "msiexec" in some letter case and a braced part;
//  - otherwise the program is a piece of cmd and the arguments are the trimmed rest:
//    a quoted program (no quote inside it), or a prefix of cmd ending at the first ".exe"
//    when that starts after the first character, or before the first space after the
//    first character, or the whole command;
//  - valid UTF-8 in, valid UTF-8 out; an empty program only for an empty command or one
//    starting with "";
//  - writing the parts back as "program" arguments splits into the same parts.
// extractGUID gives the empty string or the text from the first "{" to the first "}"
// after it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/text.h"
#include "fuzz/fuzz_support.h"
#include "uninstall/command.h"

namespace {
std::string_view input;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) { fuzz::fail("command", what, input, detail); }

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

void checkGUID(std::string_view text) {
    const std::string g = extractGUID(text);
    const std::size_t open = text.find('{');
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
        CHECK(g.empty(), "a GUID without a brace pair", g);
        return;
    }
    CHECK(g.size() >= 2 && g.front() == '{' && g.back() == '}', "a GUID is not braced", g);
    CHECK(text.substr(open, g.size()) == g, "the GUID is not the text at the first brace", g);
    CHECK(g.find('}') == g.size() - 1, "the GUID runs past the first closing brace", g);
}

void checkSplit(std::string_view command) {
    const CommandParts p = splitCommand(command);
    const std::string cmd = trim(expandEnv(command));
    if (cmd.empty()) {
        CHECK(p.Program.empty() && p.Arguments.empty(), "an empty command gave parts", p.Program);
        return;
    }
    if (fuzz::validUtf8(command))
        CHECK(fuzz::validUtf8(p.Program) && fuzz::validUtf8(p.Arguments), "valid UTF-8 split into invalid parts",
                p.Program + "|" + p.Arguments);

    const std::string guid = extractGUID(cmd);
    if (toLower(cmd).find("msiexec") != std::string::npos && !guid.empty()) {
        CHECK(p.Program == "msiexec.exe" && p.Arguments == "/X" + guid, "a Windows Installer command not by code",
                p.Program + "|" + p.Arguments);
        return;
    }
    CHECK(trim(p.Arguments) == p.Arguments, "the arguments are not trimmed", p.Arguments);
    const std::size_t closeQuote = cmd[0] == '"' ? cmd.find('"', 1) : std::string::npos;
    if (closeQuote != std::string::npos) {
        CHECK(p.Program == cmd.substr(1, closeQuote - 1), "a quoted program is not the text between the quotes",
                p.Program);
        CHECK(p.Arguments == trim(std::string_view(cmd).substr(closeQuote + 1)), "the arguments after a quote",
                p.Arguments);
        return;
    }
    // An unquoted program is a prefix of the command, the arguments its trimmed rest.
    CHECK(!p.Program.empty() && cmd.starts_with(p.Program), "the program is not a prefix of the command", p.Program);
    CHECK(p.Arguments == trim(std::string_view(cmd).substr(p.Program.size())), "the arguments are not the rest",
            p.Arguments);
    // Only the first ".exe" counts, and not when it starts the command.
    const std::size_t exe = asciiLower(cmd).find(".exe");
    if (exe != std::string::npos && exe > 0) {
        CHECK(p.Program.size() == exe + 4, "not split after the first .exe", p.Program);
        return;
    }
    const std::size_t space = cmd.find(' ', 1);
    CHECK(p.Program.size() == (space == std::string::npos ? cmd.size() : space), "not split at the first space",
            p.Program);
}

// The parts written back as a command give the same parts.
void checkRewrite(std::string_view command) {
    const CommandParts p = splitCommand(command);
    if (p.Program.empty() || p.Program.find('"') != std::string::npos) return;
    const std::string again = "\"" + p.Program + "\" " + p.Arguments;
    // Expansion and the Windows Installer rule look at the whole text again.
    if (again.find('%') != std::string::npos || toLower(again).find("msiexec") != std::string::npos) return;
    const CommandParts q = splitCommand(again);
    CHECK(q.Program == p.Program && q.Arguments == p.Arguments, "the written-back command splits differently",
            q.Program + "|" + q.Arguments);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool env = [] {
        // Expansions the fuzzer can reach; everything else stays as written.
        setenv("windir", "C:\\Windows", 1);
        setenv("ProgramFiles", "C:\\Program Files", 1);
        setenv("E", "", 1);
        return true;
    }();
    (void)env;
    input = std::string_view(reinterpret_cast<const char*>(data), size);
    checkGUID(input);
    checkSplit(input);
    checkRewrite(input);
    return 0;
}
