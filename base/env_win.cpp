#include <windows.h>

#include "base/env.h"
#include "base/text.h"

std::string getEnv(std::string_view name) {
    const WideText wname = u16(name);
    if (!wname.get()) return {};
    wchar_t small[512];
    DWORD n = GetEnvironmentVariableW(wname, small, 512);
    if (n == 0) return {};
    if (n < 512) return fromWide(small, n);
    std::wstring big(n, L'\0');
    n = GetEnvironmentVariableW(wname, big.data(), static_cast<DWORD>(big.size()));
    if (n == 0 || n >= big.size()) return {};
    return fromWide(big.data(), n);
}

std::string expandEnv(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    const WideText wtext = u16(text);
    if (!wtext.get()) return std::string(text);
    // The call takes at most 32766 units of text, the most a counted system string holds,
    // and expands only that much of a longer one without saying so; such text is returned
    // as it is, like an expansion that does not fit.
    if (wtext.buf.size() > 32766) return std::string(text);
    constexpr DWORD kCap = 2048;
    wchar_t buf[kCap];
    const DWORD n = ExpandEnvironmentStringsW(wtext, buf, kCap);
    if (n == 0 || n > kCap) return std::string(text);
    return fromWide(buf, kCap);
}
