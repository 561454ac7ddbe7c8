#pragma once
// Scrolling from code: the offsets kept in the `layout::ScrollState` of a
// ScrollContentPresenter, the element inside a scroll viewer's template
// that arranges the content shifted by them. Nothing here limits an
// offset: the presenter's next arrange clamps the request to the
// scrollable size and writes the clamped value back.

#include "xaml/tree/tree.h"

namespace controls {

// Whether the element is a ScrollContentPresenter (or derives from one).
bool is_scroll_content_presenter(const xaml::ElementPtr& element);

// Sets the vertical (or horizontal) offset of the first
// ScrollContentPresenter below the element and re-arranges it; a
// horizontal change also re-arranges the first GridView header row below
// the element, whose headers follow the content. Nothing happens without
// a presenter.
void set_scroll_offset(const xaml::ElementPtr& scrollable, bool vertical, double offset);

// Scrolls the nearest ScrollContentPresenter above the element vertically,
// as little as makes the element visible: its bottom edge to the
// viewport's bottom when it reaches below, else its top edge to the
// viewport's top when it starts above. The horizontal offset is left.
void bring_into_view(const xaml::ElementPtr& element);

// Moves a presenter's vertical offset by the change (the mouse wheel).
void scroll_presenter_vertically(const xaml::ElementPtr& presenter, double change);

}  // namespace controls
