/*
 * Reads and writes the administrator token file under the user's roaming application-data folder
 * using the Windows crypto APIs. loadToken reads a size-capped file and hands its content to
 * tokenFromFile with a DPAPI-decrypting callback. saveToken trims the token, protects it with
 * CryptProtectData, base64-encodes it without line breaks and overwrites the file. LocalBlob owns
 * each blob the crypto calls allocate and wipes it before freeing.
 */
#include "marks/token_store.h"

#include <windows.h>
#include <shlobj.h>
#include <wincrypt.h>

#include "base/handles.h"
#include "base/text.h"
#include "marks/token_rules.h"

namespace {
// A token file is a line of base64; anything this large is not one.
constexpr LONGLONG kReadCap = 1 << 20;

// Copying is deleted so exactly one owner frees pbData; the bytes are zeroed first because an
// unprotected blob holds the plain token.
struct LocalBlob {
    DATA_BLOB b{};
    LocalBlob() = default;
    LocalBlob(const LocalBlob&) = delete;
    LocalBlob& operator=(const LocalBlob&) = delete;
    ~LocalBlob() {
        if (b.pbData) {
            SecureZeroMemory(b.pbData, b.cbData);
            LocalFree(b.pbData);
        }
    }
};

std::optional<std::string> readWholeFile(const std::string& path) {
    FileHandle f(CreateFileW(u16(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f.get(), &size) || size.QuadPart > kReadCap) return std::nullopt;
    // The size is at most kReadCap, so the DWORD cast and a single ReadFile of the whole file both
    // fit.
    std::string data(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!data.empty() && (!ReadFile(f.get(), data.data(), static_cast<DWORD>(data.size()), &got, nullptr)))
        return std::nullopt;
    // Keeps only the bytes ReadFile reported, in case the file shrank after its size was taken; an
    // empty file skips the read and yields an empty string.
    data.resize(got);
    return data;
}

std::optional<std::string> unprotectBase64(std::string_view base64) {
    DWORD size = 0;
    // Two passes: the call with a null buffer asks for the byte count, the second fills a buffer
    // of that size, and resize then keeps the count it reports. A decode of zero bytes is treated
    // as failure.
    if (!CryptStringToBinaryA(base64.data(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64, nullptr, &size,
                              nullptr, nullptr) ||
        size == 0)
        return std::nullopt;
    std::string bytes(size, '\0');
    if (!CryptStringToBinaryA(base64.data(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr))
        return std::nullopt;
    bytes.resize(size);
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
    LocalBlob out;
    // CRYPTPROTECT_UI_FORBIDDEN makes a decryption that would need a prompt fail instead of
    // showing UI; on failure tokenFromFile treats the text as a plain token.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.b))
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.b.pbData), out.b.cbData);
}

std::string lastErrorText(std::string_view what) {
    return std::string(what) + " failed: " + std::to_string(GetLastError());
}
}  // namespace

ConfigDir userConfigDir() {
    wchar_t buf[MAX_PATH] = {};
    const HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf);
    // The HRESULT is printed as unsigned, so failure codes appear as large positive numbers
    // instead of negatives.
    if (hr != S_OK) return {"", "SHGetFolderPath failed: " + std::to_string(static_cast<std::uint32_t>(hr))};
    return {fromWide(buf), std::nullopt};
}

std::string configPath(std::string_view fileName) { return configPathIn(userConfigDir(), fileName); }

std::string loadToken() {
    const auto content = readWholeFile(configPath(kTokenFileName));
    if (!content) return {};
    return tokenFromFile(*content, unprotectBase64);
}

std::optional<std::string> saveToken(std::string_view token) {
    std::string plain = trim(token);
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(plain.data())};
    LocalBlob protectedBlob;
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &protectedBlob.b))
        return lastErrorText("CryptProtectData");

    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD chars = 0;
    if (!CryptBinaryToStringA(protectedBlob.b.pbData, protectedBlob.b.cbData, flags, nullptr, &chars))
        return lastErrorText("CryptBinaryToString");
    std::string base64(chars, '\0');
    if (!CryptBinaryToStringA(protectedBlob.b.pbData, protectedBlob.b.cbData, flags, base64.data(), &chars))
        return lastErrorText("CryptBinaryToString");
    base64.resize(chars);  // the second call counts without the terminating NUL
    const std::string content = tokenFileContent(base64);

    const std::string path = configPath(kTokenFileName);
    // CREATE_ALWAYS truncates an existing file, and share mode 0 lets no one else open it while it
    // is being written.
    FileHandle f(CreateFileW(u16(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return lastErrorText("creating " + path);
    DWORD written = 0;
    if (!WriteFile(f.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr))
        return lastErrorText("writing " + path);
    if (written != content.size()) return "writing " + path + " failed: short write";
    // Flushed so that success means the content was handed to the disk, not just left in the
    // cache.
    if (!FlushFileBuffers(f.get())) return lastErrorText("writing " + path);
    return std::nullopt;
}
