// What an icon looks like, for tests that check which picture was chosen.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> px;  // 32-bit BGRA, top row first
    bool operator==(const IconPixels&) const = default;
    bool empty() const { return px.empty(); }
};

// The colour bitmap of an icon; empty when the icon cannot be read.
inline IconPixels iconPixels(HICON icon) {
    IconPixels p;
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return p;
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(bm.bmWidth) * bm.bmHeight);
    HDC dc = GetDC(nullptr);
    const int lines = GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (lines == bm.bmHeight) p = {bm.bmWidth, bm.bmHeight, std::move(px)};
    return p;
}
