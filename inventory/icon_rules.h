// Where a program's icon comes from, decided on strings and file listings; icons_win.cpp
// does the loading.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A "DisplayIcon" value taken apart: "path" or "path,index", quotes allowed around the path.
struct IconRef {
    std::string path;
    int index = 0;
    bool isIcoFile = false;  // an .ico file is loaded as a file and the index is unused
};
// The value must already be expanded; nothing when it names no file.
std::optional<IconRef> parseDisplayIcon(std::string_view value);

struct FolderFile {
    std::string name;
    std::uint64_t size = 0;
    bool isDir = false;
    bool sizeKnown = true;  // a file whose information could not be read is skipped
};
// The executable whose icon stands for a folder: the largest .exe, with uninstallers
// ("unins…", "…uninstall…") counted at a quarter of their size so the program itself wins;
// the first in byte-wise name order wins a tie. Nothing when there is no .exe.
std::optional<std::string> chooseFolderExe(std::vector<FolderFile> files);

// Whether the bytes of an icon file (the whole file) can be handed to the system's icon
// reader: a directory of at least one image that fits in the file, every image inside the
// file, and every bitmap image no larger than the bytes its entry gives it (PNG images are
// only bounds-checked). The reader trusts these numbers: Wine's reads past the end of the
// file when they lie, which takes the whole process down.
bool icoFileSound(std::span<const std::uint8_t> file);

// The offset of the header that follows a program's DOS header ("MZ"), where a current
// program or library has "PE\0\0"; nothing when the bytes do not start a program.
std::optional<std::uint32_t> newHeaderOffset(std::span<const std::uint8_t> head);

// Side of the list's square images: 16, or 20 above 120 DPI, scaled by the DPI.
int iconSide(int dpi);
