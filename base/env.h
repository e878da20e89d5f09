// Environment variables, read through the platform so that both builds agree.
#pragma once
#include <string>
#include <string_view>

// The variable's value, or the empty string when it is not set.
std::string getEnv(std::string_view name);

// Expands %NAME% references the way ExpandEnvironmentStringsW does. Text without "%" is
// returned unchanged without any system call; an expansion that fails or does not fit in
// 2048 UTF-16 units, and text longer than the 32766 units the system call takes, return
// the text unchanged. Undefined variables stay as written.
std::string expandEnv(std::string_view text);
