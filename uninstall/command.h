// Turning a registered uninstall command into a program and its arguments. The one rule
// shared by the uninstaller launch, the icon search, the orphan check and the residue
// scan, so that they all agree on which file is the uninstaller.
#pragma once
#include <string>
#include <string_view>

struct CommandParts {
    std::string Program;
    std::string Arguments;
};

// Expands environment variables, trims, then splits by the first rule that applies:
//   1. "msiexec" anywhere (any case) with a braced product code: "msiexec.exe" "/X{code}",
//      whatever switch was registered (every Windows Installer product is removed by code);
//   2. a quoted program: the text between the first two quotes;
//   3. up to and including the first ".exe" (any case), when it starts after the first
//      character, so unquoted paths with spaces in folder names still split right;
//   4. at the first space after the first character;
//   5. the whole command.
// Arguments are trimmed. An empty command gives an empty program; so does one starting
// with "" (an empty quoted program), which callers must treat as nothing to run.
CommandParts splitCommand(std::string_view command);

// The first "{...}" in the text, braces included, unvalidated; empty when there is none.
std::string extractGUID(std::string_view text);
