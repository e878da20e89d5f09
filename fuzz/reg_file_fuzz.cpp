// The .reg backup writer against its reader: keys and values of every type, with names
// and data of every kind, are written as the backup writes them and read back; every key
// path, value name, type and byte must come back unchanged, or the backup would not
// restore what was deleted. The input is a little program of "new key" and "new value"
// steps; see Decoder below.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "residue/reg_file.h"
#include "residue/reg_file_read.h"

namespace {

// Consumes the input byte by byte; past its end every byte reads as zero.
class Decoder {
public:
    Decoder(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool done() const { return p_ == end_; }
    std::uint8_t byte() { return p_ == end_ ? 0 : *p_++; }

    // One UTF-16 unit, weighted towards the characters the format treats specially.
    char16_t unit() {
        const std::uint8_t b = byte();
        if (b >= 0x20 && b < 0x7F) return b;
        if (b < 0x20) return kSpecial[b];
        if (b == 0x7F) return static_cast<char16_t>(byte() | byte() << 8);
        return static_cast<char16_t>((b & 0x7F) << 8 | byte());
    }

private:
    static constexpr char16_t kSpecial[32] = {
        u'\r', u'\n', 0, u'\\', u'"', u'[', u']', u'@', u'=', u';', u',', u'\t', u' ', u'-', u':', u'(',
        0xD800, 0xDC00, 0xDBFF, 0xDFFF, 0xFEFF, 0xFFFE, 0xFFFD, 0x2028, 0x0085, 0x00A0, 0x3000, 0x5378, 0xD83D,
        0xDE00, 0x7F, 0x1A};
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// What the backup does with a name read from the registry (reg_backup_win.cpp exactName):
// it must survive the trip through UTF-8 and be writable, or its key is left out.
bool exactName(const std::u16string& units, std::string& out) {
    out = utf16ToUtf8(units.data(), units.size());
    return utf8ToUtf16(out) == units && regNameWritable(out);
}

std::vector<std::uint8_t> bytesOf(const std::u16string& units) {
    std::vector<std::uint8_t> b;
    b.reserve(units.size() * 2 + 2);
    for (char16_t c : units) {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
}

std::uint32_t typeOf(Decoder& in) {
    const std::uint8_t t = in.byte();
    switch (t % 16) {
        case 12: return 1;  // REG_SZ twice as often: it has the most forms
        case 13: return 4;  // REG_DWORD likewise
        case 14: {
            std::uint32_t type = 0;
            for (int i = 0; i < 4; ++i) type = type << 8 | in.byte();
            return type;
        }
        case 15: return 0xFFFFFFFFu;
        default: return t % 16;  // REG_NONE .. REG_QWORD (11)
    }
}

std::vector<std::uint8_t> dataOf(Decoder& in) {
    const std::uint8_t mode = in.byte();
    if (mode & 1) {
        // Text: UTF-16 units, usually with the terminating NUL.
        std::u16string units;
        for (std::size_t n = (mode >> 1) % 48; n > 0; --n) units.push_back(in.unit());
        if (!(mode & 0x80)) units.push_back(0);
        return bytesOf(units);
    }
    // Raw bytes: 0 to 63, or up to 255 to wrap over many lines.
    std::size_t n = (mode >> 1) & 0x3F;
    if (mode & 0x80) n = in.byte();
    std::vector<std::uint8_t> b(n);
    for (std::uint8_t& x : b) x = in.byte();
    return b;
}

struct Case {
    RegFileKey key;
    bool writable = true;  // false: the backup leaves this key out
};

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "reg_file: %s\n--- text ---\n%s\n", what, text.c_str());
    std::abort();
}

}  // namespace

// A smaller quarantine than AddressSanitizer's 256 MB: each input frees only kilobytes, so
// a use after free within an input is still caught, and the process stops paging freed
// memory back in, which on this machine halves the executions per second.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Decoder in(data, size);
    std::vector<Case> cases;
    std::string name;
    while (!in.done() && cases.size() < 8) {
        const std::uint8_t op = in.byte();
        if (cases.empty() || (op & 1)) {
            Case c;
            c.key.path = op & 2 ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
            // A key name is 1 to 12 units without a backslash.
            for (int depth = 1 + (op >> 2) % 4; depth > 0; --depth) {
                std::u16string units;
                for (int n = 1 + in.byte() % 12; n > 0; --n) {
                    const char16_t u = in.unit();
                    units.push_back(u == u'\\' ? u'_' : u);
                }
                c.writable = exactName(units, name) && c.writable;
                c.key.path += '\\';
                c.key.path += name;
            }
            cases.push_back(std::move(c));
            continue;
        }
        Case& c = cases.back();
        if (c.key.values.size() >= 12) continue;
        RegFileValue v;
        std::u16string units;
        for (int n = (op >> 1) % 24; n > 0; --n) units.push_back(in.unit());
        c.writable = exactName(units, v.name) && c.writable;
        v.type = typeOf(in);
        v.data = dataOf(in);
        c.key.values.push_back(std::move(v));
    }

    std::vector<RegFileKey> keys;
    for (Case& c : cases)
        if (c.writable) keys.push_back(std::move(c.key));
    const std::string text = regFileText(keys);
    // QLM_FUZZ_TRACE=1 shows the file (to check what a seed does).
    static const bool trace = std::getenv("QLM_FUZZ_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "%s", text.c_str());

    const std::vector<std::uint8_t> bytes = regFileBytes(text);
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE || bytes.size() % 2 != 0)
        fail("the file does not start with the UTF-16LE byte-order mark", text);
    std::u16string units;
    for (std::size_t i = 2; i < bytes.size(); i += 2) units.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    if (utf16ToUtf8(units) != text || units.find(u'\0') != std::u16string::npos)
        fail("the file's UTF-16 is not the text", text);

    const RegFileRead back = readRegFileBytes(bytes);
    if (!back.ok()) fail(("the file does not read back: " + back.error).c_str(), text);
    if (back.keys.size() != keys.size()) fail("a different number of keys read back", text);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const RegFileKey& want = keys[i];
        const RegFileKey& got = back.keys[i];
        if (got.path != want.path) fail(("key path read back as " + got.path).c_str(), text);
        if (got.values.size() != want.values.size()) fail("a different number of values read back", text);
        for (std::size_t j = 0; j < want.values.size(); ++j) {
            const RegFileValue& a = want.values[j];
            const RegFileValue& b = got.values[j];
            if (a.name != b.name) fail(("value name read back as " + b.name).c_str(), text);
            if (a.type != b.type) fail(("the type of " + a.name + " read back differently").c_str(), text);
            if (a.data != b.data) fail(("the data of " + a.name + " read back differently").c_str(), text);
        }
    }
    return 0;
}
