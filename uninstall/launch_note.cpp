#include "uninstall/launch_note.h"

#include "base/text.h"

std::string startFailedNoteFrom(std::string_view systemMessage, std::uint32_t code) {
    // System messages end in ".\r\n" (or "。\r\n"); the note is followed by other text.
    std::string text = trim(systemMessage);
    for (bool cut = true; cut;) {
        cut = false;
        if (text.ends_with(".")) {
            text.pop_back();
            cut = true;
        } else if (text.ends_with("\xE3\x80\x82")) {  // 。
            text.resize(text.size() - 3);
            cut = true;
        }
        if (cut) text = trim(text);
    }
    if (text.empty()) text = "错误代码 " + std::to_string(code);
    return "卸载程序没能启动：" + text;
}
