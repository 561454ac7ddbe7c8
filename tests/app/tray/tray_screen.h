#pragma once
// What the display shows, as a person looking at the screen sees it
// (GetDC(NULL) and BitBlt): the notification area's end-to-end tests look
// for their icons there.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <vector>

#include "../../shell/test_bitmaps.h"

namespace tray_screen {

// What the display shows in a rectangle of the screen.
struct Capture {
    RECT rect{};
    std::vector<COLORREF> pixels;  // rows top to bottom
    COLORREF at(LONG x, LONG y) const {
        return pixels[static_cast<std::size_t>(y - rect.top) * (rect.right - rect.left) + (x - rect.left)];
    }
    bool operator==(const Capture& other) const { return pixels == other.pixels; }
    // gtest's picture of it: the rectangle and each row's colours.
    friend void PrintTo(const Capture& c, std::ostream* out) {
        *out << "(" << c.rect.left << "," << c.rect.top << ")-(" << c.rect.right << "," << c.rect.bottom << ")";
        const LONG width = c.rect.right - c.rect.left;
        for (std::size_t i = 0; i < c.pixels.size(); ++i) {
            if (width && i % static_cast<std::size_t>(width) == 0) *out << "\n ";
            char hex[8];
            std::snprintf(hex, sizeof hex, "%06lx ", static_cast<unsigned long>(c.pixels[i]));
            *out << hex;
        }
    }
};
inline Capture capture(const RECT& rect) {
    Capture out;
    out.rect = rect;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = tests::make_dib(width, height, {});
    DIBSECTION section{};
    GetObjectW(bitmap, sizeof section, &section);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(section.dsBm.bmBits);
    for (int i = 0; i < width * height; ++i) out.pixels.push_back(RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF));
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out;
}
// The part of a capture inside a rectangle within it.
inline Capture capture_of(const Capture& whole, const RECT& rect) {
    Capture out;
    out.rect = rect;
    for (LONG y = rect.top; y < rect.bottom; ++y)
        for (LONG x = rect.left; x < rect.right; ++x) out.pixels.push_back(whole.at(x, y));
    return out;
}

// Where in a capture a smaller picture shows, by its top-left corner on the
// screen; none when it shows nowhere.
inline std::optional<POINT> find(const Capture& whole, const Capture& part) {
    const LONG width = whole.rect.right - whole.rect.left, height = whole.rect.bottom - whole.rect.top;
    const LONG part_width = part.rect.right - part.rect.left, part_height = part.rect.bottom - part.rect.top;
    if (part_width <= 0 || part_height <= 0) return std::nullopt;
    for (LONG top = 0; top + part_height <= height; ++top)
        for (LONG left = 0; left + part_width <= width; ++left) {
            bool same = true;
            for (LONG y = 0; same && y < part_height; ++y)
                same = std::equal(part.pixels.begin() + y * part_width, part.pixels.begin() + (y + 1) * part_width,
                                  whole.pixels.begin() + (top + y) * width + left);
            if (same) return POINT{whole.rect.left + left, whole.rect.top + top};
        }
    return std::nullopt;
}

// Whether the display shows anything there: where no window is drawn yet
// it is black.
inline bool shows_anything(const Capture& c) {
    return std::any_of(c.pixels.begin(), c.pixels.end(), [](COLORREF p) { return p != 0; });
}

inline bool inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace tray_screen
