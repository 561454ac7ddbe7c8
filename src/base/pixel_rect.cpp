#include "base/pixel_rect.h"

#include <fmt/format.h>

namespace tlx {

std::string to_string(const PixelRect& r) {
    return fmt::format("PixelRect {{ left: {}, top: {}, right: {}, bottom: {} }}", r.left, r.top,
                       r.right, r.bottom);
}

std::string to_string(const std::optional<PixelRect>& r) {
    return r ? "Some(" + to_string(*r) + ")" : std::string("None");
}

}  // namespace tlx
