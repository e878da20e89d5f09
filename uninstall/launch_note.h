// The words for an uninstaller that could not be started.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// "卸载程序没能启动：" followed by the system's message for the error, without its trailing
// line breaks, spaces and full stops; "错误代码 <code>" when the system has no message.
std::string startFailedNoteFrom(std::string_view systemMessage, std::uint32_t code);
