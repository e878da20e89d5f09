/*
 * Opens the path for attribute reads only, sharing with every other opener and with backup
 * semantics so that folders open too. It then asks for the handle's final name on its DOS volume,
 * growing the buffer once when the first answer does not fit.
 */
#include "base/final_path.h"

#include <windows.h>

#include "base/handles.h"
#include "base/text.h"

std::string finalPathOf(const std::string& path) {
    FileHandle h(CreateFileW(u16(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return {};
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), VOLUME_NAME_DOS);
    if (n >= buf.size()) {
        buf.assign(n + 1, L'\0');
        n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), VOLUME_NAME_DOS);
    }
    if (n == 0 || n >= buf.size()) return {};
    std::string out = fromWide(buf.data(), n);
    // Eight prefix characters are dropped and two backslashes put back.
    if (out.starts_with("\\\\?\\UNC\\")) return "\\\\" + out.substr(8);
    if (out.starts_with("\\\\?\\")) return out.substr(4);
    return out;
}
