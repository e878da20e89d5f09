/*
 * Turns an uninstall registration's icon value into a path and optional index, picks which
 * executable in a folder to draw an icon from, checks that icon-file bytes describe images that
 * lie within the file, reads the new-header offset of an MZ executable, and scales the icon side
 * to the screen's DPI. The functions share no state and can be called in any order. icoFileSound
 * walks the directory entries and passes each delimited byte range to imageSound.
 */
#include "inventory/icon_rules.h"

#include <algorithm>
#include <climits>

#include "base/text.h"

namespace {
// A decimal integer with an optional sign that fits in 32 bits, and nothing else.
std::optional<int> parseIndex(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // An empty string or a lone sign such as "-" is not an index.
    if (i == s.size()) return std::nullopt;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
        // Capping at INT_MAX + 1 lets "-2147483648" through and stops growth long before long long
        // could overflow; "2147483648" survives the loop but is refused below once it stays
        // positive.
        if (v > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return std::nullopt;
    return static_cast<int>(v);
}
}  // namespace

std::optional<IconRef> parseDisplayIcon(std::string_view value) {
    const std::string text = trim(value);
    if (text.empty()) return std::nullopt;
    IconRef ref;
    std::string path = text;
    const std::size_t comma = text.rfind(',');
    // The comma splits only when it is not the first character and its tail parses as an index. In
    // "C:\app.exe, -3" the path becomes "C:\app.exe" and the index -3; in "C:\a,b\x.exe" the comma
    // stays in the path.
    if (comma != std::string::npos && comma > 0) {
        if (const auto index = parseIndex(trim(std::string_view(text).substr(comma + 1)))) {
            path = text.substr(0, comma);
            ref.index = *index;
        }
    }
    path = trim(path);
    // Quotes are stripped from both ends; a path made only of quotes yields no icon.
    const std::size_t first = path.find_first_not_of('"');
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = path.find_last_not_of('"');
    ref.path = path.substr(first, last - first + 1);
    const std::size_t sep = ref.path.find_last_of("\\/");
    const std::size_t dot = ref.path.rfind('.');
    // Only ASCII letters fold: ".İco" (capital I with a dot above) names another file
    // than ".ico" on Windows, although lower-casing turns it into ".ico".
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
        const std::string_view ext = std::string_view(ref.path).substr(dot);
        ref.isIcoFile = ext.size() == 4 && endsWithNoCase(ext, ".ico");
    }
    return ref;
}

std::optional<std::string> chooseFolderExe(std::vector<FolderFile> files) {
    // Sorting by name makes ties go to the first name in byte order, because only a strictly
    // larger count replaces the choice.
    std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
    std::optional<std::string> chosen;
    std::uint64_t best = 0;
    for (const auto& f : files) {
        if (f.isDir || !f.sizeKnown) continue;
        const std::string lower = toLower(f.name);
        if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".exe") != 0) continue;
        const bool uninstaller = lower.rfind("unins", 0) == 0 || lower.find("uninstall") != std::string::npos;
        // An uninstaller counts a quarter of its size: unins000.exe at 800 counts 200, so app.exe
        // at 300 wins.
        const std::uint64_t counted = uninstaller ? f.size / 4 : f.size;
        if (!chosen || counted > best) {
            chosen = f.name;
            best = counted;
        }
    }
    return chosen;
}

namespace {
// The caller must keep at + 1, or at + 3 for le32, inside the span.
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8;
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

// One image of an icon file, as its directory entry delimits it.
bool imageSound(std::span<const std::uint8_t> img) {
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (img.size() >= 8 && std::equal(kPng, kPng + 8, img.begin())) return true;
    // A BITMAPINFOHEADER (or a later, longer version), then the colour table, the image
    // rows and the rows of the transparency mask. Numbers are kept small enough that no
    // size below overflows.
    if (img.size() < 40) return false;
    const std::uint32_t headerSize = le32(img, 0);
    const auto width = static_cast<std::int32_t>(le32(img, 4));
    const auto height = static_cast<std::int32_t>(le32(img, 8));  // image and mask rows
    const std::uint32_t bits = le16(img, 14);
    const std::uint32_t compression = le32(img, 16);
    const std::uint32_t colorsUsed = le32(img, 32);
    if (headerSize < 40 || headerSize > img.size()) return false;
    if (width <= 0 || width > 1024 || height <= 0 || height > 2048) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (compression != 0 && compression != 3) return false;  // BI_RGB, BI_BITFIELDS
    // With no colour count given, 8 or fewer bits imply 2^bits entries.
    const std::uint64_t colors = colorsUsed ? colorsUsed : (bits <= 8 ? 1u << bits : 0u);
    if (colors > 256) return false;
    // Bit-fields behind a 40-byte header are followed by three 4-byte masks.
    const std::uint64_t masks = compression == 3 && headerSize == 40 ? 12 : 0;
    // The height covers both image and mask rows, so halving it, rounded up, gives the rows of
    // each.
    const std::uint64_t rows = (static_cast<std::uint64_t>(height) + 1) / 2;
    // Rows pad to 4 bytes: width 10 at 24 bits is 240 bits, or 32 bytes; its 1-bit mask row is 4
    // bytes.
    const std::uint64_t imageStride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t maskStride = (static_cast<std::uint64_t>(width) + 31) / 32 * 4;
    const std::uint64_t need = headerSize + masks + colors * 4 + (imageStride + maskStride) * rows;
    return need <= img.size();
}
}  // namespace

bool icoFileSound(std::span<const std::uint8_t> file) {
    if (file.size() < 6) return false;
    const std::uint32_t type = le16(file, 2);
    const std::uint32_t count = le16(file, 4);
    if (le16(file, 0) != 0 || (type != 1 && type != 2) || count == 0) return false;
    // The 6-byte header plus one 16-byte entry per image must fit before any entry is read.
    if (6 + 16 * std::uint64_t{count} > file.size()) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * std::size_t{i};
        const std::uint64_t bytes = le32(file, entry + 8);
        const std::uint64_t offset = le32(file, entry + 12);
        // Both values are below 2^32, so their 64-bit sum cannot wrap.
        if (offset + bytes > file.size()) return false;
        if (!imageSound(file.subspan(offset, bytes))) return false;
    }
    return true;
}

std::optional<std::uint32_t> newHeaderOffset(std::span<const std::uint8_t> head) {
    if (head.size() < 64 || head[0] != 'M' || head[1] != 'Z') return std::nullopt;
    // The offset is stored at 0x3C, which is why 64 bytes are required.
    return le32(head, 0x3C);
}

int iconSide(int dpi) {
    // 96 DPI gives 16, 120 gives 20, 144 gives 20 × 144 / 96 = 30; zero or negative DPI counts as
    // 96.
    const int base = dpi > 120 ? 20 : 16;
    return base * (dpi > 0 ? dpi : 96) / 96;
}
