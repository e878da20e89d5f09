/*
 * Turns registry keys and values into the text and bytes of a regedit import file, plus the
 * helpers a backup needs: root names, the redirected path of a 32-bit view key, a path taken from
 * the kernel's key name, and the backup file name. regFileText writes the header and each key, and
 * hands each value to regValueText, which picks a quoted string, a dword or a hex list so that
 * import restores the same type and bytes. regFileBytes then encodes the finished text. Nothing
 * keeps state, so the calls may come in any order.
 */
#include "residue/reg_file.h"

#include <cstdio>

#include "base/text.h"
#include "inventory/entry.h"

namespace {

// Only these three types are told apart by regValueText; every other type is written as hex(n).
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;

// regedit wraps hex data so that no line passes 80 characters, the backslash included.
constexpr std::size_t kWrapAt = 76;

// Pairs bytes into little-endian units: 41 00 42 00 gives u"AB". A trailing odd byte is dropped,
// so callers check the size first.
std::u16string unitsOf(const std::vector<std::uint8_t>& data) {
    std::u16string u;
    u.reserve(data.size() / 2);
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        u.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    return u;
}

// A high surrogate must be followed directly by a low one, and a low surrogate may not stand
// alone; a high surrogate as the last unit fails.
bool validUtf16(std::u16string_view u) {
    for (std::size_t i = 0; i < u.size(); ++i) {
        const char16_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= u.size() || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// Inside quotes only the backslash and the quote itself are escaped.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Line length counts from the last line break already in out, so the name=hex: prefix belongs to
// the first line. Once a line reaches 76 characters after a comma, a backslash, CRLF and two
// spaces begin a new line. lineStart then points at those two spaces, so they count toward the
// next line, and no comma follows the last byte.
void appendHex(std::string& out, const std::vector<std::uint8_t>& data) {
    static const char digits[] = "0123456789abcdef";
    std::size_t lineStart = out.rfind('\n');
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    for (std::size_t i = 0; i < data.size(); ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
        if (i + 1 == data.size()) break;
        out += ',';
        if (out.size() - lineStart >= kWrapAt) {
            out += "\\\r\n  ";
            lineStart = out.size() - 2;
        }
    }
}

bool equalsNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool forbiddenInFileName(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F) return true;
    switch (cp) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string regRootName(std::uintptr_t root) {
    if (root == kHiveCurrentUser) return "HKEY_CURRENT_USER";
    if (root == kHiveLocalMachine) return "HKEY_LOCAL_MACHINE";
    return {};
}

bool regNameWritable(std::string_view name) {
    return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Example: 61 00 62 00 00 00 passes; data without the final NUL fails, and so does 61 00 00 00 62
// 00 00 00, whose NUL is not only at the end.
bool isPlainRegString(const std::vector<std::uint8_t>& data) {
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    const std::u16string u = unitsOf(data);
    if (u.back() != 0) return false;
    const std::u16string_view text(u.data(), u.size() - 1);
    if (text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos)
        return false;
    return validUtf16(text);
}

std::string regValueText(const RegFileValue& value) {
    std::string out = value.name.empty() ? std::string("@") : quoted(value.name);
    out += '=';
    // The quoted form drops the final NUL unit; the reader adds it back, so the bytes survive the
    // round trip.
    if (value.type == kRegSz && isPlainRegString(value.data)) {
        const std::u16string u = unitsOf(value.data);
        out += quoted(utf16ToUtf8(u.data(), u.size() - 1));
        return out;
    }
    // A dword is stored little-endian, but the text puts the most significant digits first: data
    // 2a 00 00 00 becomes dword:0000002a. A REG_DWORD of any other size falls through to hex(4).
    if (value.type == kRegDword && value.data.size() == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%02x%02x%02x%02x", value.data[3], value.data[2],
                      value.data[1], value.data[0]);
        out += buf;
        return out;
    }
    // Any other type, including a REG_SZ that failed the plain check, names its type number in
    // hex: type 2 gives hex(2): and type 1 gives hex(1):.
    if (value.type == kRegBinary) {
        out += "hex:";
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(value.type));
        out += buf;
    }
    appendHex(out, value.data);
    return out;
}

std::string regFileText(const std::vector<RegFileKey>& keys) {
    std::string out = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (const RegFileKey& key : keys) {
        out += '[';
        out += key.path;
        out += "]\r\n";
        for (const RegFileValue& v : key.values) {
            out += regValueText(v);
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

std::vector<std::uint8_t> regFileBytes(std::string_view text) {
    const std::u16string u = utf8ToUtf16(text);
    std::vector<std::uint8_t> out;
    out.reserve(2 + u.size() * 2);
    out.push_back(0xFF);
    out.push_back(0xFE);
    for (char16_t c : u) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

// SOFTWARE\Vendor becomes SOFTWARE\WOW6432Node\Vendor, and a bare Software becomes
// Software\WOW6432Node. SYSTEM\X comes back unchanged, and the first segment keeps its own
// spelling.
std::string wow64RealPath(std::string_view path) {
    const std::size_t cut = path.find('\\');
    const std::string_view first = path.substr(0, cut);
    if (!equalsNoCaseAscii(first, "software")) return std::string(path);
    const std::string_view rest = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    const std::string_view second = rest.substr(0, rest.find('\\'));
    if (equalsNoCaseAscii(second, "wow6432node")) return std::string(path);
    std::string out(first);
    out += "\\WOW6432Node";
    if (!rest.empty()) {
        out += '\\';
        out += rest;
    }
    return out;
}

// \REGISTRY\MACHINE alone gives an empty path, \REGISTRY\MACHINE\Software\X gives Software\X, and
// a name of another hive such as \REGISTRY\USER gives nullopt. The prefix is matched without
// regard to ASCII case.
std::optional<std::string> machinePathFromKernelName(std::string_view kernelName) {
    constexpr std::string_view prefix = "\\REGISTRY\\MACHINE";
    if (kernelName.size() < prefix.size() || !equalsNoCaseAscii(kernelName.substr(0, prefix.size()), prefix))
        return std::nullopt;
    std::string_view rest = kernelName.substr(prefix.size());
    if (rest.empty()) return std::string();
    if (rest.front() != '\\') return std::nullopt;  // \REGISTRY\MACHINEX is another name
    rest.remove_prefix(1);
    return std::string(rest);
}

// The 60 limit counts calls of nextCodePoint, not bytes. Example: A<B>. becomes A_B_ once its
// trailing dot is dropped. A program name of only dots or spaces ends up empty and takes the
// default. An attempt of 3 adds " (3)" before .reg.
std::string backupFileName(int year, int month, int day, int hour, int minute, int second,
                           std::string_view program, int attempt) {
    std::string name;
    std::size_t i = 0;
    for (int count = 0; i < program.size() && count < 60; ++count) {
        const char32_t cp = nextCodePoint(program, i);
        if (forbiddenInFileName(cp))
            name += '_';
        else
            appendUtf8(name, cp);
    }
    name = trim(name);
    // Windows drops dots and spaces at the end of a name: keep the name as it will be seen.
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (name.empty()) name = "Quillmore";
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d.%02d.%02d ", year, month, day, hour,
                  minute, second);
    std::string out = stamp + name;
    if (attempt > 1) out += " (" + std::to_string(attempt) + ")";
    return out + ".reg";
}
