#include "inventory/registry.h"

#include <cstring>

#include "base/env.h"
#include "base/text.h"

namespace {

// The SDK defines the predefined keys as sign-extended 32-bit values; the entry records hold
// them as plain 32-bit numbers. Both forms name the same key once extended the SDK's way.
HKEY rootKey(std::uintptr_t root) {
    const auto low = static_cast<std::uint32_t>(root);
    if (root == low && (low & 0xF0000000u) == 0x80000000u)
        return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(low)));
    return reinterpret_cast<HKEY>(root);
}

// A value read with the data followed by two zero bytes. Most registration values are short,
// so the read goes into a buffer inside the record with one system call; only data that does
// not fit falls back to asking for the size and reading into an exactly sized buffer. Either
// way the outcome is the same as asking for the size first.
struct ValueData {
    static constexpr DWORD kInline = 2048;  // UTF-16 units, terminator space included
    DWORD type = REG_NONE;
    DWORD size = 0;  // data bytes, without the two zero bytes
    bool present = false;
    wchar_t inlineBuf[kInline];
    std::vector<wchar_t> heapBuf;

    const wchar_t* units() const { return heapBuf.empty() ? inlineBuf : heapBuf.data(); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(units()); }
    // Whole UTF-16 units within the data and its two zero bytes.
    std::size_t unitCount() const { return (std::size_t{size} + 2) / 2; }
};

// The size-first protocol: ask for the size, read into a zero-filled buffer two bytes longer
// than the data while offering the call only the data's size. A value that changed size
// between the calls fails the second call and counts as absent.
void readSized(HKEY key, const wchar_t* name, ValueData& out) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return;
    out.heapBuf.assign((std::size_t{size} + 2 + 1) / 2, L'\0');
    DWORD got = size;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out.heapBuf.data()),
                         &got) != ERROR_SUCCESS) {
        out.heapBuf.clear();
        return;
    }
    // Data that shrank between the calls leaves zeros behind it; the buffer keeps its size.
    out.type = type;
    out.size = size;
    out.present = true;
}

void readValue(HKEY key, std::string_view name, ValueData& out) {
    const WideText wname = u16(name);
    if (!wname.get()) return;
    DWORD type = REG_NONE;
    // Two bytes stay unoffered so that a terminator can always follow the data.
    DWORD size = (ValueData::kInline - 1) * sizeof(wchar_t);
    const LONG rc = RegQueryValueExW(key, wname, nullptr, &type,
                                     reinterpret_cast<BYTE*>(out.inlineBuf), &size);
    if (rc == ERROR_MORE_DATA) {
        readSized(key, wname, out);
        return;
    }
    if (rc != ERROR_SUCCESS || size == 0) return;
    auto* b = reinterpret_cast<std::uint8_t*>(out.inlineBuf);
    b[size] = 0;
    b[size + 1] = 0;
    out.type = type;
    out.size = size;
    out.present = true;
}

std::string stringOf(const ValueData& v) {
    if (!v.present || (v.type != REG_SZ && v.type != REG_EXPAND_SZ)) return {};
    std::string text = fromWide(v.units(), v.unitCount());
    if (v.type == REG_EXPAND_SZ) text = expandEnv(text);
    return trim(text);
}

}  // namespace

RegOpenResult regOpen(std::uintptr_t root, std::string_view path, std::uint32_t view) {
    RegOpenResult r;
    const WideText wpath = u16(path);
    if (!wpath.get()) {
        r.error = ERROR_INVALID_PARAMETER;
        return r;
    }
    HKEY h = nullptr;
    const LONG rc = RegOpenKeyExW(rootKey(root), wpath, 0, KEY_READ | view, &h);
    if (rc != ERROR_SUCCESS) {
        r.error = rc;
        return r;
    }
    r.key.reset(h);
    return r;
}

RegOpenResult regOpenSub(HKEY parent, std::string_view name, std::uint32_t view) {
    RegOpenResult r;
    const WideText wname = u16(name);
    // An empty or unconvertible name would open the parent itself.
    if (!wname.get() || name.empty()) {
        r.error = ERROR_INVALID_PARAMETER;
        return r;
    }
    HKEY h = nullptr;
    const LONG rc = RegOpenKeyExW(parent, wname, 0, KEY_READ | view, &h);
    if (rc != ERROR_SUCCESS) {
        r.error = rc;
        return r;
    }
    r.key.reset(h);
    return r;
}

std::vector<std::string> regEnumKeys(HKEY key) {
    std::vector<std::string> names;
    wchar_t name[512];
    for (DWORD index = 0;; ++index) {
        DWORD len = 512;
        if (RegEnumKeyExW(key, index, name, &len, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.push_back(fromWide(name, len));
    }
    return names;
}

RegRaw regGetRaw(HKEY key, std::string_view name) {
    ValueData v;
    readValue(key, name, v);
    RegRaw r;
    if (!v.present) return r;
    r.type = v.type;
    r.data.assign(v.bytes(), v.bytes() + v.size + 2);
    r.present = true;
    return r;
}

std::string regGetString(HKEY key, std::string_view name) {
    ValueData v;
    readValue(key, name, v);
    return stringOf(v);
}

RegDword regGetDword(HKEY key, std::string_view name) {
    ValueData v;
    readValue(key, name, v);
    RegDword d;
    // With its two zero bytes the buffer holds four bytes once the data has two.
    if (!v.present || v.type != REG_DWORD || v.size + 2 < 4) return d;
    std::uint8_t b[4];
    std::memcpy(b, v.bytes(), 4);
    d.value = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
              std::uint32_t{b[3]} << 24;
    d.present = true;
    return d;
}

bool keyExists(const Entry& entry) {
    return regOpen(entry.Hive, entry.KeyPath, entry.Wow64).ok();
}
