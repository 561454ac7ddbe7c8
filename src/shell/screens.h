#pragma once
// The monitors, as plain records in physical pixels.

#include <optional>
#include <string>
#include <vector>

#include "shell/pixel_rect.h"

typedef struct HMONITOR__* HMONITOR;
typedef struct HDC__* HDC;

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

}  // namespace screens
