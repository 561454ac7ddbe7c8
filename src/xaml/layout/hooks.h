#pragma once
// The size rules of element kinds whose own areas bring them: text, images,
// shapes, viewboxes and the GridView rows of list views; and grids, scroll
// viewers and tracks, whose rules live in this folder (grid.h,
// scroll_viewer.h, track.h) but are installed the same way. Each area
// installs its rules once at start-up, before any layout runs. While a rule
// is missing the element is laid out by the next rule that fits it, in the
// end as a plain content holder (the largest of its children; 0 x 0 for an
// element without children, such as a text).

#include "xaml/tree/tree.h"

namespace layout {

// The desired size of an element's content for the available size its
// margin and size limits leave.
using MeasureRule = xaml::Size (*)(const xaml::ElementPtr& element, double width, double height);
// Arranges an element's content in a content area of that size.
using ArrangeRule = void (*)(const xaml::ElementPtr& element, double width, double height);
// The same for content that decides the element's render size.
using SizedArrangeRule = xaml::Size (*)(const xaml::ElementPtr& element, double width, double height);

struct Hooks {
    // TextBlock and AccessText: the size of their text.
    MeasureRule text_desired_size = nullptr;
    // The natural size of an Image's source, in logical units.
    xaml::Size (*image_natural_size)(const xaml::ElementPtr& image) = nullptr;
    MeasureRule measure_shape = nullptr;
    MeasureRule measure_viewbox = nullptr;
    MeasureRule measure_scroll_content = nullptr;
    SizedArrangeRule arrange_scroll_content = nullptr;
    MeasureRule measure_scroll_viewer = nullptr;
    MeasureRule measure_grid = nullptr;
    ArrangeRule arrange_grid = nullptr;
    MeasureRule measure_track = nullptr;
    ArrangeRule arrange_track = nullptr;
    MeasureRule measure_grid_view_row = nullptr;
    ArrangeRule arrange_grid_view_row = nullptr;
    MeasureRule measure_grid_view_header = nullptr;
    ArrangeRule arrange_grid_view_header = nullptr;
};

void set_hooks(const Hooks& hooks);
const Hooks& hooks();

}  // namespace layout
