// Scroll offsets set from code, and bringing elements into view.

#include "xaml/controls/scrolling.h"

#include <optional>

#include "xaml/controls/controls_internal.h"
#include "xaml/layout/scroll_viewer.h"

namespace controls {

using detail::Kind;
using xaml::Element;
using xaml::ElementPtr;

bool is_scroll_content_presenter(const ElementPtr& element) { return detail::is(element, Kind::ScrollContentPresenter); }

void set_scroll_offset(const ElementPtr& scrollable, bool vertical, double offset) {
    // Only the first ScrollContentPresenter below the element is used. The offset is stored as
    // given, without limiting it here.
    const ElementPtr presenter = Element::find_descendant(scrollable, &is_scroll_content_presenter);
    if (!presenter) return;
    const auto state = Element::attachment_or_default<layout::ScrollState>(presenter);
    if (vertical) {
        state->offset.y = offset;
    } else {
        state->offset.x = offset;
        // A horizontal change also arranges the grid view header row again, so the headers follow
        // the scroll.
        if (const ElementPtr headers = Element::find_descendant(
                scrollable, [](const ElementPtr& e) { return detail::is(e, Kind::GridViewHeaderRowPresenter); }))
            Element::invalidate_arrange(headers);
    }
    Element::invalidate_arrange(presenter);
}

void bring_into_view(const ElementPtr& element) {
    ElementPtr presenter;
    xaml::Ancestors chain(element);
    // Only presenters above the element count, and the nearest one is used.
    chain.next();  // the element itself
    while (ElementPtr e = chain.next()) {
        if (is_scroll_content_presenter(e)) {
            presenter = std::move(e);
            break;
        }
    }
    if (!presenter) return;
    const std::optional<xaml::Point> position = Element::offset_in_ancestor(element, presenter);
    if (!position) return;
    const auto state = Element::attachment_or_default<layout::ScrollState>(presenter);
    // The element's top, relative to the presenter, plus the arranged offset gives its position in
    // the scrolled content.
    const double top = position->y + state->arranged_offset.y;
    const double height = Element::layout(element)->render_size.height;
    const double offset = state->offset.y;
    const double viewport = state->viewport.height;
    double wanted = offset;
    // Only vertical scrolling changes. An element above the viewport is aligned to the top, and
    // one running past the bottom is aligned to the bottom. For example, with offset 100, viewport
    // 200, top 250 and height 80, the bottom 330 passes 300, so the offset becomes 130.
    if (offset <= top) {
        if (top + height > offset + viewport) wanted = top + height - viewport;
    } else {
        wanted = top;
    }
    state->offset.y = wanted;
    Element::invalidate_arrange(presenter);
}

void scroll_presenter_vertically(const ElementPtr& presenter, double change) {
    const auto state = Element::attachment_or_default<layout::ScrollState>(presenter);
    // The change is added without limiting it to the content.
    state->offset.y += change;
    Element::invalidate_arrange(presenter);
}

}  // namespace controls
