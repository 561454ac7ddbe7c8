// Positions in the text of a TextBlock under a point.

#include "xaml/window/text_positions.h"

#include <windows.h>
#include <dwrite.h>

#include "xaml/text/hit_test.h"
#include "xaml/text/measure.h"

namespace host {

namespace {

// Both point queries share this hit test. It lays the element out as it is drawn, turns x into
// layout coordinates with the layout's own `layout_x` and moves y by the layout's top offset. It
// gives none when no layout can be made.
std::optional<text::PointHit> text_hit(const xaml::ElementPtr& element, double x, double y) {
    const auto placed = text::create_text_layout(element);
    if (!placed || !placed->layout) return std::nullopt;
    return text::position_at(placed->layout.get(), placed->layout_x(x), y - placed->y);
}

}  // namespace

std::optional<std::uint32_t> text_position_at(const xaml::ElementPtr& text, double x, double y) {
    const auto found = text_hit(text, x, y);
    // A hit beside the text, even one that has a nearest cluster, gives none. Only a point inside
    // the text has a position here.
    if (!found || !found->inside) return std::nullopt;
    return found->position;
}

std::optional<std::uint32_t> caret_position_at(const xaml::ElementPtr& text, double x, double y) {
    const auto found = text_hit(text, x, y);
    // Any hit counts, inside the text or beside it. `caret()` picks the side of the nearest
    // cluster.
    if (!found) return std::nullopt;
    return found->caret();
}

std::optional<std::vector<xaml::Rect>> text_range_boxes(const xaml::ElementPtr& text, std::uint32_t start,
                                                        std::uint32_t length) {
    const auto placed = text::create_text_layout(text);
    if (!placed || !placed->layout) return std::nullopt;
    const auto extents = text::range_extents(placed->layout.get(), start, length);
    if (!extents) return std::nullopt;
    std::vector<xaml::Rect> boxes;
    boxes.reserve(extents->size());
    // Each extent from the layout becomes one box: its left is mapped back through `element_left`
    // with its width, and its top is moved down by the layout's y.
    for (const text::RangeExtent& e : *extents)
        boxes.push_back({placed->element_left(e.left, e.width), placed->y + e.top, e.width, e.height});
    return boxes;
}

}  // namespace host
