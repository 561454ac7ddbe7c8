#pragma once
// Scroll viewers. A ScrollViewer's template holds a ScrollContentPresenter,
// which measures the content without limit along the axes that may scroll
// and arranges it shifted by the scroll offsets, and the scroll bars, whose
// visibility the ScrollViewer decides while it is measured. The presenter's
// `ScrollState` joins them: the content's extent, the viewport, the offsets
// and the bookkeeping of the Auto scroll bars.
//
// Scrolling code writes `ScrollState::offset` and re-arranges the
// presenter; the arrange clamps the offsets to the scrollable size (so that
// content that shrank scrolls back into range by itself) and publishes the
// results as the ScrollViewer's read-only properties (ViewportWidth and
// Height, ExtentWidth and Height, ScrollableWidth and Height, then
// VerticalOffset and HorizontalOffset), which the template's ScrollBars are
// bound to. A property that already holds the new number is not written.
//
// An Auto scroll bar shows when the content is more than one device pixel
// larger than the viewport. Showing a bar shrinks the viewport, which can
// make the content fit again: a measure switches the bars at most four
// times, and a bar that keeps flipping at an unchanged extent is taken away
// at most eight times and then stays. When the content fits the ScrollViewer's
// size while an Auto bar shows, the bars are taken away once for that size
// and extent, and brought back by the passes if they are still needed.

#include <cstdint>
#include <optional>

#include "xaml/layout/hooks.h"
#include "xaml/tree/tree.h"

namespace layout {

// Attachment of a ScrollContentPresenter (also used by a text box's content
// host).
struct ScrollState {
    // The situation in which the Auto scroll bars were last taken away.
    struct AutoReset {
        double available_width, available_height, extent_width, extent_height;
        bool operator==(const AutoReset&) const = default;
    };

    xaml::Size extent;             // the content's desired size
    xaml::Size viewport;           // the presenter's size
    xaml::Point offset;            // the scroll offsets, 0 at the start of the content
    xaml::Point arranged_offset;   // the offsets the last arrange applied
    xaml::Size toggle_extent;      // the extent at which an Auto bar was last switched
    std::optional<AutoReset> auto_reset;
    std::uint32_t toggle_count = 0;  // switches of an Auto bar at `toggle_extent`
};

// ScrollBarVisibility members as stored.
enum class ScrollBarVisibility : std::uint8_t { Disabled = 0, Auto = 1, Hidden = 2, Visible = 3 };
inline constexpr std::uint8_t not_a_scroll_bar_visibility = 0xFF;

// The member of the ScrollViewer's Horizontal- or VerticalScrollBarVisibility
// (the property id): its own value when it has one, else its templated
// parent's when that has one (a ListBox or ComboBox sets them on itself for
// the ScrollViewer of its template), else the default. 0xFF when the value
// is no member.
std::uint8_t scroll_bar_visibility(const xaml::ElementPtr& scroll_viewer, xaml::PropertyId property);

// The element's templated parent when that is a ScrollViewer.
xaml::ElementPtr scroll_viewer_of(const xaml::ElementPtr& element);

// Whether the element is a ScrollContentPresenter of that ScrollViewer's template.
bool is_own_scroll_content(const xaml::ElementPtr& scroll_viewer, const xaml::ElementPtr& element);

// The ScrollViewer: its template measured, the computed visibility of its
// scroll bars decided; the template's desired size.
xaml::Size measure_scroll_viewer(const xaml::ElementPtr& scroll_viewer, double available_width,
                                 double available_height);
// The presenter: the content measured without limit along the axes its
// ScrollViewer scrolls; extent and viewport recorded; at most the
// available size.
xaml::Size measure_scroll_content(const xaml::ElementPtr& presenter, double available_width,
                                  double available_height);
// The presenter: the content arranged at minus the clamped offsets, at
// least as large as the presenter; the results published on the
// ScrollViewer. Returns the size given.
xaml::Size arrange_scroll_content(const xaml::ElementPtr& presenter, double width, double height);

// Puts the rules of scroll viewers and their presenters into the hooks.
void install_scroll_rules(Hooks& hooks);

}  // namespace layout
