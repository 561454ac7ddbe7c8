#pragma once
// Bitmaps that the icon tests build their icons from.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tests {

// A 32-bit top-down DIB section holding the given BGRA pixels.
inline HBITMAP make_dib(int width, int height, const std::vector<std::uint8_t>& bgra) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && !bgra.empty()) std::memcpy(bits, bgra.data(), bgra.size());
    return bitmap;
}

}  // namespace tests
