#pragma once
// Positions in the text of a TextBlock under a point, from the layout the
// element is drawn with: for hyperlinks (inside the text only) and for the
// caret of a click (the nearest cluster); and where a piece of that text
// lies, for the bounds a screen reader is given of a hyperlink.

#include <cstdint>
#include <optional>
#include <vector>

#include "xaml/tree/tree.h"

namespace host {

// The UTF-16 position of the cluster under the point (the element's own
// coordinates); none outside its text or when it cannot be laid out.
std::optional<std::uint32_t> text_position_at(const xaml::ElementPtr& text, double x, double y);
// Where a click at the point puts the caret: the nearest cluster's position,
// past it on its trailing half; none when the text cannot be laid out.
std::optional<std::uint32_t> caret_position_at(const xaml::ElementPtr& text, double x, double y);
// Where the text between two UTF-16 positions is drawn, one box per line
// it covers, in the element's own coordinates; none when the text cannot
// be laid out.
std::optional<std::vector<xaml::Rect>> text_range_boxes(const xaml::ElementPtr& text, std::uint32_t start,
                                                        std::uint32_t length);

}  // namespace host
