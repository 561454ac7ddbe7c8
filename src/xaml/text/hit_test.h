#pragma once
// Where the characters of a text layout lie: the caret's x before a
// position, the extents a range covers, and the position under a point, all
// in the layout's own coordinates (the top-left corner of its box at 0, 0)
// with UTF-16 positions.
//
// DirectWrite's hit testing answers when it works. Where it fails (Wine's
// DirectWrite has none), the answer is worked out from the layout's line
// and cluster metrics instead: a position lies after the advances of the
// clusters before it on its line, from the line's edge that its alignment
// and reading direction give. The `measured` forms are that fallback alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "xaml/tree/tree.h"

struct IDWriteTextLayout;

namespace text {

// The caret's x before the UTF-16 position (its leading edge); a position
// past the end is the end.
std::optional<double> position_x(IDWriteTextLayout* layout, std::uint32_t position);

// One piece of a range, one per line it covers, in hit-test order.
struct RangeExtent {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};
std::optional<std::vector<RangeExtent>> range_extents(IDWriteTextLayout* layout, std::uint32_t start,
                                                      std::uint32_t length);

// What lies under a point: the cluster nearest it (its first position and
// length), whether the point is on its trailing half, and whether the point
// is inside the text at all. `caret()` is where a click there puts the caret.
struct PointHit {
    std::uint32_t position = 0;
    std::uint32_t length = 0;
    bool trailing = false;
    bool inside = false;

    std::uint32_t caret() const { return trailing ? position + length : position; }
};
std::optional<PointHit> position_at(IDWriteTextLayout* layout, double x, double y);

namespace measured {
std::optional<double> position_x(IDWriteTextLayout* layout, std::uint32_t position);
std::optional<std::vector<RangeExtent>> range_extents(IDWriteTextLayout* layout, std::uint32_t start,
                                                      std::uint32_t length);
std::optional<PointHit> position_at(IDWriteTextLayout* layout, double x, double y);
}  // namespace measured

// The x of a TextBox's caret before the character (a Unicode scalar value of
// TextBox.Text) with that index, in the coordinates of the text view's
// parent; none when the view has no layout or the position cannot be found.
std::optional<double> caret_x(const xaml::ElementPtr& text_box, const xaml::ElementPtr& text_view,
                              std::size_t char_index);

}  // namespace text
