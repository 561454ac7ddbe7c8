#pragma once
// The monitors, as plain records in physical pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/pixel_rect.h"

typedef struct HMONITOR__* HMONITOR;
typedef struct HDC__* HDC;
struct tagRECT;

namespace screens {

struct Screen {
    std::string device_name;
    tlx::PixelRect bounds;
    tlx::PixelRect work_area;
    HMONITOR monitor = nullptr;
    bool is_primary = false;

    // The record of a monitor, or none when its information cannot be read.
    static std::optional<Screen> from_monitor(HMONITOR monitor);
};

std::vector<Screen> all_screens();

// The primary monitor's record; when it cannot be read, "\\.\DISPLAY1" at
// (0, 0, 1024, 768) (work area the same) with the primary monitor's handle.
Screen primary_screen();

// A Windows rectangle as a PixelRect.
tlx::PixelRect from_rect(const tagRECT& r);

// A rounded value as a 32-bit pixel count: clamped to the int32 range, NaN
// as 0.
std::int32_t clamp_to_pixel(double rounded);

// The scale of a DPI: DPI / 96, within the 100 % to 500 % (96 to 480 DPI)
// that Windows gives a monitor, so that a message with any DPI (any program
// can send WM_DPICHANGED) leaves a window drawable; 0 (unknown) gives 1.
double scale_for_dpi(std::uint32_t dpi);

}  // namespace screens
