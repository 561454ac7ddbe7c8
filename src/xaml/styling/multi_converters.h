#pragma once
// The engine's own multi-value converters, which the built-in control
// styles use in their templates: the menu's scroll arrows show through
// `MenuScrollingVisibilityConverter`, and the group box cuts the gap for its
// header out of its border with `BorderGapMaskConverter`. Both keep no state.

#include <memory>

#include "xaml/styling/binding_source.h"

namespace xaml {

// Values: the scroll viewer's ComputedVerticalScrollBarVisibility,
// VerticalOffset, ExtentHeight and ViewportHeight; parameter: the edge the
// arrow stands for in percent ("0" up, "100" down). Gives Collapsed for an
// arrow at the edge the content is scrolled to, when the scroll bar is not
// Visible or the content fits, else Visible.
class MenuScrollingVisibilityConverter final : public MultiValueConverter {
public:
    Value convert(const ValueList& values, const Value& parameter) override;
};

// Values: the header's width, the border's width and height; parameter: the
// gap's left offset. Gives an opacity mask for the border that leaves out
// the upper half of the strip under the header; Unset until the border has
// a size.
class BorderGapMaskConverter final : public MultiValueConverter {
public:
    Value convert(const ValueList& values, const Value& parameter) override;
};

}  // namespace xaml

namespace binding {

// Registers both as types of their names (custom, based on Object) and as
// the calling thread's object factories, so that markup can build them.
void register_engine_converters();

}  // namespace binding
