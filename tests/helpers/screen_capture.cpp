// Copies what the display shows (GetDC(NULL) and BitBlt) into a 24-bit
// bottom-up BMP file, as a person looking at the screen would see it.
//   screen_capture.exe OUT.bmp [--pixel X Y]...
// Reports: width, height, written (1 or 0), and for each --pixel the colour
// there as pixel_X_Y=RRGGBB and the class of the top-level window there as
// window_X_Y (empty where no window is). Ends at once.

#include <cstdio>
#include <vector>

#include "helper_common.h"

int wmain() {
    const helper::Args args = helper::parse_args();
    if (args.rest.empty()) return 2;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    std::map<std::string, std::string> report{{"width", std::to_string(width)}, {"height", std::to_string(height)}};
    for (std::size_t i = 0; i + 2 < args.rest.size(); ++i) {
        if (args.rest[i] != "--pixel") continue;
        const int x = std::stoi(args.rest[i + 1]), y = std::stoi(args.rest[i + 2]);
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const auto* p = static_cast<const unsigned char*>(bits) + (height - 1 - y) * stride + x * 3;
        char colour[8];
        std::snprintf(colour, sizeof colour, "%02x%02x%02x", p[2], p[1], p[0]);
        report["pixel_" + args.rest[i + 1] + "_" + args.rest[i + 2]] = colour;
        wchar_t name[128] = {};
        if (HWND window = WindowFromPoint(POINT{x, y})) GetClassNameW(GetAncestor(window, GA_ROOT), name, 128);
        report["window_" + args.rest[i + 1] + "_" + args.rest[i + 2]] = tlx::to_utf8(name);
    }
    bool written = false;
    if (FILE* f = _wfopen(tlx::to_wide(args.rest[0]).c_str(), L"wb")) {
        BITMAPFILEHEADER header{};
        header.bfType = 0x4D42;
        header.bfOffBits = sizeof header + sizeof info.bmiHeader;
        header.bfSize = static_cast<DWORD>(header.bfOffBits + stride * height);
        written = std::fwrite(&header, sizeof header, 1, f) == 1 &&
                  std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, f) == 1 &&
                  std::fwrite(bits, stride * height, 1, f) == 1;
        std::fclose(f);
    }
    report["written"] = written ? "1" : "0";
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    helper::report_ready(args, report);
    return written ? 0 : 1;
}
