#pragma once
// The arguments of an event raised on elements. The code that raises an
// event owns them and lends them to every handler, which may change them
// (typically setting `handled`). A copy shares name, source and payload.

#include <cstdint>

#include "xaml/types/primitives.h"
#include "xaml/tree/rc.h"
#include "xaml/types/value.h"

namespace xaml {

class Element;

inline constexpr std::uint8_t no_mouse_button = 255;

struct EventArgs {
    // Pointer position in logical window units for pointer events; 0 otherwise.
    double x = 0;
    double y = 0;
    // Extra data of some events (Unset for none).
    Value payload;
    SharedText name;
    Rc<Element> source;
    std::uint32_t click_count = 0;
    std::int32_t wheel_delta = 0;
    std::uint8_t button = no_mouse_button;  // 0 left, 1 middle, 2 right, 255 none
    bool handled = false;
    bool shift = false;
    bool ctrl = false;
};

}  // namespace xaml
