/*
 * Parses the text of a regedit import file back into keys and values, accepting the forms the
 * writer produces: quoted strings, dwords, and hex or hex(n) lists. readRegFileBytes checks the
 * byte-order mark, whole UTF-16 units, the absence of NUL and paired surrogates, then hands UTF-8
 * text to readRegFileText. That function walks the lines with a Lines cursor and gives each value
 * line to readValue, which may pull continuation lines from the same cursor. The first error stops
 * parsing; it is reported with the line where the failing entry began, and the keys read so far
 * are kept.
 */
#include "residue/reg_file_read.h"

#include "base/text.h"

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to 8 hex digits, the whole of s.
bool parseHex32(std::string_view s, std::uint32_t& out) {
    // Eight digits at most, so the shifts never push bits out of 32.
    if (s.empty() || s.size() > 8) return false;
    out = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0) return false;
        out = out << 4 | static_cast<std::uint32_t>(d);
    }
    return true;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && endsWithNoCase(s.substr(0, prefix.size()), prefix);
}

// Splits at CRLF, LF or CR; a last line without a line end counts too.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    // A CRLF pair counts as one line end, a lone CR or LF as one each, so "a\r\n\r\nb" gives a, an
    // empty line and b. Text that ends in a line end yields no empty last line, because next()
    // stops once pos_ reaches the end.
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        const std::size_t end = text_.find_first_of("\r\n", pos_);
        ++number_;
        if (end == std::string_view::npos) {
            line = text_.substr(pos_);
            pos_ = text_.size();
            return true;
        }
        line = text_.substr(pos_, end - pos_);
        pos_ = end + (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? 2 : 1);
        return true;
    }
    // The 1-based number of the line next() returned last; continuation lines read by readValue
    // advance it too.
    std::size_t number() const { return number_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

// A quoted string starting at s[i]; only \\ and \" are escapes. Advances i past the
// closing quote.
bool readQuoted(std::string_view s, std::size_t& i, std::string& out, std::string& error) {
    if (i >= s.size() || s[i] != '"') {
        error = "a quoted string was expected";
        return false;
    }
    ++i;
    out.clear();
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
                error = "unknown escape in a quoted string";
                return false;
            }
            out += s[i + 1];
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    error = "a quoted string does not end";
    return false;
}

// Comma-separated bytes of one or two hex digits; blanks around each are allowed, and a
// comma at the very end.
bool parseHexList(std::string_view list, std::vector<std::uint8_t>& out, std::string& error) {
    // Example: "2a, 0 ,ff," gives 2a 00 ff. An empty item, as between two commas, fails because
    // parseHex32 rejects an empty string. An empty list gives no bytes and succeeds.
    list = trimBlanks(list);
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = trimBlanks(list.substr(0, comma));
        std::uint32_t byte = 0;
        if (item.size() > 2 || !parseHex32(item, byte)) {
            error = "a hex byte was expected";
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(byte));
        if (comma == std::string_view::npos) break;
        list = trimBlanks(list.substr(comma + 1));
    }
    return true;
}

// Adds back the terminating NUL unit the writer left out of the quotes, so "ab" gives 61 00 62 00
// 00 00.
std::vector<std::uint8_t> regSzBytes(std::string_view text) {
    const std::u16string u = utf8ToUtf16(text);
    std::vector<std::uint8_t> out;
    out.reserve(u.size() * 2 + 2);
    for (char16_t c : u) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// One value line (and the lines a hex list continues on).
bool readValue(std::string_view line, Lines& lines, RegFileValue& value, std::string& error) {
    std::size_t i = 0;
    // The caller passes the line from its first non-blank character, which is @ or a quote, so
    // line[0] exists. @ names the default value, kept as the empty name.
    if (line[0] == '@') {
        value.name.clear();
        i = 1;
    } else if (!readQuoted(line, i, value.name, error)) {
        return false;
    }
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i >= line.size() || line[i] != '=') {
        error = "'=' was expected after the value name";
        return false;
    }
    ++i;
    while (i < line.size() && isBlank(line[i])) ++i;
    std::string_view rest = line.substr(i);

    if (rest.starts_with('"')) {
        std::size_t j = 0;
        std::string text;
        if (!readQuoted(rest, j, text, error)) return false;
        if (!trimBlanks(rest.substr(j)).empty()) {
            error = "text after a quoted string";
            return false;
        }
        value.type = 1;  // REG_SZ
        value.data = regSzBytes(text);
        return true;
    }
    if (startsWithNoCase(rest, "dword:")) {
        std::uint32_t v = 0;
        // Fewer than eight digits are accepted, and the value is stored little-endian, so dword:2a
        // and dword:0000002a both give 2a 00 00 00.
        if (!parseHex32(trimBlanks(rest.substr(6)), v)) {
            error = "a dword needs 1 to 8 hex digits";
            return false;
        }
        value.type = 4;  // REG_DWORD
        value.data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                      static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        return true;
    }
    if (startsWithNoCase(rest, "hex")) {
        rest.remove_prefix(3);
        // Bare hex: means REG_BINARY. hex(n) replaces that with n read as hex, so hex(2): gives
        // type 2, while hex(): fails.
        value.type = 3;  // REG_BINARY
        if (rest.starts_with('(')) {
            const std::size_t close = rest.find(')');
            if (close == std::string_view::npos || !parseHex32(rest.substr(1, close - 1), value.type)) {
                error = "hex(n) needs 1 to 8 hex digits for its type";
                return false;
            }
            rest.remove_prefix(close + 1);
        }
        if (!rest.starts_with(':')) {
            error = "':' was expected after hex";
            return false;
        }
        rest.remove_prefix(1);
        std::string list(rest);
        // The list goes on while its trimmed text ends in a backslash. The backslash and the
        // blanks before it are cut, and the next line is appended without its leading blanks. The
        // joined text is then checked again. Those lines are taken from the shared cursor, so the
        // main loop never sees them.
        for (;;) {
            const std::string_view trimmed = trimBlanks(list);
            if (!trimmed.ends_with('\\')) break;
            list.resize(static_cast<std::size_t>(trimmed.data() - list.data()) + trimmed.size() - 1);
            std::string_view more;
            if (!lines.next(more)) {
                error = "a hex list goes on past the end of the file";
                return false;
            }
            while (!more.empty() && isBlank(more.front())) more.remove_prefix(1);
            list += more;
        }
        value.data.clear();
        return parseHexList(list, value.data, error);
    }
    if (rest.starts_with('-')) {
        error = "value deletions are not part of a backup";
        return false;
    }
    error = "unknown kind of value";
    return false;
}

}  // namespace

RegFileRead readRegFileText(std::string_view text) {
    RegFileRead out;
    Lines lines(text);
    std::string_view line;
    if (!lines.next(line) || line != kHeader) {
        out.error = "line 1: the header \"Windows Registry Editor Version 5.00\" is missing";
        return out;
    }
    std::string error;
    while (lines.next(line)) {
        // Taken before readValue can read continuation lines, so an error inside a wrapped hex
        // list reports the line where the value starts.
        const std::size_t number = lines.number();
        const std::string_view content = trimBlanks(line);
        if (content.empty() || content.front() == ';') continue;
        if (content.front() == '[') {
            // [] is too short to hold a path. A path starting with - would delete the key on
            // import and is refused.
            if (content.size() < 3 || content.back() != ']') {
                error = "a key path needs its closing bracket";
            } else if (content[1] == '-') {
                error = "key deletions are not part of a backup";
            } else {
                out.keys.push_back({std::string(content.substr(1, content.size() - 2)), {}});
                continue;
            }
        } else if (content.front() == '"' || content.front() == '@') {
            RegFileValue value;
            if (out.keys.empty()) {
                error = "a value before the first key";
            } else if (readValue(line.substr(static_cast<std::size_t>(content.data() - line.data())), lines, value,
                                 error)) {
                out.keys.back().values.push_back(std::move(value));
                continue;
            }
        } else {
            error = "a line that is neither a key nor a value";
        }
        // Every branch that reaches here has set error; the keys read before it stay in out.
        out.error = "line " + std::to_string(number) + ": " + error;
        return out;
    }
    return out;
}

RegFileRead readRegFileBytes(const std::vector<std::uint8_t>& bytes) {
    RegFileRead out;
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
        out.error = "the UTF-16LE byte-order mark is missing";
        return out;
    }
    if (bytes.size() % 2 != 0) {
        out.error = "the file ends in half a UTF-16 unit";
        return out;
    }
    std::u16string units;
    units.reserve(bytes.size() / 2 - 1);
    // A NUL unit anywhere is refused, since the format has no way to write one in a name or quoted
    // text.
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (c == 0) {
            out.error = "a NUL character in the text";
            return out;
        }
        units.push_back(c);
    }
    // Surrogates must come in high-low pairs so that the conversion to UTF-8 gets valid input; a
    // high surrogate as the last unit counts as unpaired.
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out.error = "an unpaired surrogate in the text";
            return out;
        }
    }
    return readRegFileText(utf16ToUtf8(units));
}
